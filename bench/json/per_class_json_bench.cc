// Writing and reading per-class JSON files, in MB/s of JSON text, on a
// generated record set shaped like a large suite's results.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "record/per_class_json.h"

namespace ruv::report {
namespace {

// One class with twenty methods: most pass, some fail with a stack-trace-like
// text of several lines, some are skipped; every method has a few steps, a
// few have step details or sample data; a little non-ASCII and markup.
PerClassJSON makeClass(int n) {
  PerClassJSON c;
  c.PackageName = "com.example.shop.checkout";
  c.ClassName = "CheckoutFlowTest" + std::to_string(n);
  c.DisplayName = "Checkout flow " + std::to_string(n) + " – payment & delivery";
  c.SetupData = {{"browser", "chromium 120"}, {"locale", "de-DE"}, {"baseUrl", "https://shop.example/<test>"}};
  c.Methods.emplace();
  for (int m = 0; m < 20; ++m) {
    MethodJSON& method = c.Methods->emplace_back();
    method.MethodName = "test_checkout_case_" + std::to_string(m);
    method.DisplayName = "pays with card " + std::to_string(m) + " and receives a receipt";
    if (m % 7 == 3) {
      method.Success = false;
      method.ExceptionText =
          "AssertionError: expected total 42.00 € but was 41.99 €\n"
          "\tat checkout.Cart.total(Cart.java:120)\n"
          "\tat checkout.CheckoutFlowTest.pays(CheckoutFlowTest.java:88)\n"
          "\tat runner.Invoke(\"main\")";
    } else if (m % 11 != 5) {
      method.Success = true;
    }
    method.Labels.push_back({"GIVEN", "a cart with 3 items for user \"müller\"", {}});
    method.Labels.push_back({"WHEN", "the user pays with a card ending in 4242", {}});
    method.Labels.push_back({"THEN", "a receipt is shown", {}});
    if (m % 4 == 0)
      method.Labels.push_back({"AND", "an email is sent", {"to: user@example.com", "subject: Ihre Bestellung"}});
    if (m % 5 == 0) {
      SampleData& data = method.SampleData.emplace();
      data.Columns = std::vector<std::string>{"item", "price", "qty"};
      data.Rows.emplace();
      for (int r = 0; r < 3; ++r) {
        data.Rows->push_back(std::vector<std::string>{"item " + std::to_string(r), "9.99", std::to_string(r + 1)});
      }
    }
  }
  return c;
}

std::vector<PerClassJSON> makeRecords() {
  std::vector<PerClassJSON> records;
  for (int i = 0; i < 200; ++i) records.push_back(makeClass(i));
  return records;
}

std::vector<std::string> writeAll(const std::vector<PerClassJSON>& records) {
  std::vector<std::string> texts;
  for (const PerClassJSON& r : records) {
    base::StringSink sink;
    (void)WritePerClassJSON(sink, r);
    texts.push_back(sink.text());
  }
  return texts;
}

int64_t totalSize(const std::vector<std::string>& texts) {
  int64_t n = 0;
  for (const std::string& t : texts) n += static_cast<int64_t>(t.size());
  return n;
}

// Appending into one reused string: the cost of the text rules alone.
void BM_AppendPerClassJSON(benchmark::State& state) {
  const auto records = makeRecords();
  const int64_t bytes = totalSize(writeAll(records));
  std::string out;
  for (auto _ : state) {
    for (const PerClassJSON& r : records) {
      out.clear();
      JSONTextWriter w(out);
      AppendPerClassJSON(w, r);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_AppendPerClassJSON);

// One file's worth at a time, as the convert command writes them.
void BM_WritePerClassJSON(benchmark::State& state) {
  const auto records = makeRecords();
  const int64_t bytes = totalSize(writeAll(records));
  for (auto _ : state) {
    for (const PerClassJSON& r : records) {
      base::StringSink sink;
      benchmark::DoNotOptimize(WritePerClassJSON(sink, r));
      benchmark::DoNotOptimize(sink.text().data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WritePerClassJSON);

void readAll(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state) {
    for (const std::string& t : texts) {
      base::StringSource in(t);
      auto record = ReadPerClassJSON(in);
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(state.iterations() * totalSize(texts));
}

void BM_ReadPerClassJSON(benchmark::State& state) { readAll(state, writeAll(makeRecords())); }
BENCHMARK(BM_ReadPerClassJSON);

// Members the record does not carry are validated and skipped.
void BM_ReadPerClassJSONUnknownMembers(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const std::string& t : writeAll(makeRecords())) texts.push_back("{\"other\": " + t + "}");
  readAll(state, texts);
}
BENCHMARK(BM_ReadPerClassJSONUnknownMembers);

// The reference for the figures above, run beside them: the same bytes
// drawn through a StringSource in 64 KiB chunks and nothing else.
void BM_ReferenceDrainSource(benchmark::State& state) {
  const auto texts = writeAll(makeRecords());
  std::string buf(64 * 1024, '\0');
  for (auto _ : state) {
    for (const std::string& t : texts) {
      base::StringSource in(t);
      while (*in.Read(buf.data(), buf.size()) > 0) benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * totalSize(texts));
}
BENCHMARK(BM_ReferenceDrainSource);

}  // namespace
}  // namespace ruv::report

BENCHMARK_MAIN();
