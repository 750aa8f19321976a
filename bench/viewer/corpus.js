// The report directories that render_bench.js times the viewer on: modules
// of per-class JSON files made from a class count alone, the same files for
// the same arguments, and a history of earlier runs built with the report
// command itself (`ruv report -history`) over runs that differ a little.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const kNouns = ['cart', 'order', 'invoice', 'session', 'user', 'token', 'queue', 'cache', 'report', 'ledger'];
const kVerbs = ['loads', 'saves', 'parses', 'merges', 'checks', 'sends', 'rejects', 'retries', 'sorts', 'counts'];
// The first lines of the failure texts: a few causes shared by many
// failures, so that grouping by cause has groups of several sizes.
const kCauses = [
  (n) => `AssertionError: expected ${n % 10} but was ${n % 10 + 1}`,
  () => 'ConnectionRefusedError: [Errno 111] Connection refused',
  (n) => `TimeoutError: gave up after ${5 + n % 3} s`,
  () => 'KeyError: \'user_id\'',
  (n) => `ValueError: bad record ${n}`,
];

// A failure text shaped like a stack trace: its cause and 7 to 16 frames,
// 8 to 17 lines in all.
function trace(pkg, serial) {
  const lines = [kCauses[serial % kCauses.length](serial)];
  const frames = 7 + serial % 10;
  for (let i = 0; i < frames; i++) {
    lines.push(`    at ${pkg}.${kNouns[(serial + i) % 10]}.${kVerbs[(serial * 3 + i) % 10]}` +
      `(${kNouns[i % 10]}_${i}.src:${1 + (serial * 31 + i * 17) % 900})`);
  }
  return lines.join('\n');
}

// A duration in milliseconds that most methods keep under 50 ms and about
// one in fifty exceeds it, the same for a method in every run but for a
// small jitter.
function durationOf(serial, m, run) {
  const base = (serial * 7 + m * 13) % 100 === 0 ? 60 + (serial * 11 + m) % 900 : 1 + (serial * 5 + m * 3) % 40;
  return base + ((serial + m + run) % 5) / 10;
}

// The classes of a module of shape: classes per package, methods a class,
// which classes fail and which methods of them. Run is the run of a history
// (0 the last): a class of changes(serial, run) flips one method's outcome
// and its durations jitter, as between the runs of a real suite.
function classRecord(shape, pkg, serial, run) {
  const failing = shape.failingClass(serial);
  const flips = run > 0 && (serial * 7 + run) % 50 === 0;
  const methods = [];
  for (let m = 0; m < shape.methods; m++) {
    const md = {
      methodName: shape.methodName(serial, m),
      displayName: `${kVerbs[m % 10]} the ${kNouns[(serial + m) % 10]} ${m}`,
    };
    let fails = failing && shape.failingMethod(m);
    if (flips && m === 1) fails = !fails;
    if (m === shape.methods - 1 && shape.methods === 3) {
      // The third method of a small class is skipped: no outcome.
    } else {
      md.success = !fails;
    }
    md.durationMs = durationOf(serial, m, run);
    if (fails) md.exceptionText = trace(pkg, serial + m);
    if (m === 0 && shape.methods === 3) {
      md.labels = [{ type: 'GIVEN', text: `a ${kNouns[serial % 10]}` }, { type: 'THEN', text: 'it holds' }];
    }
    methods.push(md);
  }
  return {
    packageName: pkg,
    className: `Class${String(serial).padStart(6, '0')}Tests`,
    displayName: `Class ${serial}`,
    methods,
  };
}

// Writes the per-class files of corpus c into dir for run (0 the last);
// with only, just the classes that only(serial) names. Returns the number
// of files written.
function writeRun(dir, c, run, only) {
  let written = 0;
  for (const [module, shape] of Object.entries(c.modules)) {
    const moduleDir = path.join(dir, module);
    fs.mkdirSync(moduleDir, { recursive: true });
    let serial = 0;
    shape.packages.forEach((size, p) => {
      const pkg = `${module}.pkg${p}`;
      for (let i = 0; i < size; i++, serial++) {
        if (only !== undefined && !only(serial)) continue;
        const file = path.join(moduleDir, `${String(serial).padStart(6, '0')}.json`);
        fs.writeFileSync(file, JSON.stringify(classRecord(shape, pkg, serial, run)));
        written++;
      }
    });
  }
  return written;
}

// A module of small classes: packages of half, three tenths, three
// twentieths and a twentieth of its classes; 3 methods a class (passed,
// passed or failed, skipped); one class in twenty failing its second
// method.
function smallClasses(classes) {
  return {
    packages: [0.5, 0.3, 0.15, 0.05].map((share) => Math.round(classes * share)),
    methods: 3,
    methodName: (serial, m) => ['loads_input', 'handles_case', 'skips_on_windows'][m] + '_' + serial,
    failingClass: (serial) => serial % 20 === 7,
    failingMethod: (m) => m === 1,
  };
}

// Ten modules of small classes, classes in all.
function tenModules(classes) {
  const modules = {};
  for (let m = 0; m < 10; m++) modules[`mod${m}`] = smallClasses(classes / 10);
  return modules;
}

// Each corpus names what the steps click on: a module other than the first
// (the tab), one of its packages and classes, a method name that no class
// name holds (the first method-name search) and a class name that every
// module holds (the cross-module class search).
const corpora = {
  '20k': {
    title: '20,000 classes, 10 modules of 4 packages, 3 methods a class',
    modules: tenModules(20000),
    module: 'mod3', pkg: 'mod3.pkg1', cls: 'Class001234Tests',
    methodSearch: 'handles_case_1234', classSearch: 'class 123',
  },
  '100k': {
    title: '100,000 classes, 10 modules of 4 packages, 3 methods a class',
    modules: tenModules(100000),
    module: 'mod3', pkg: 'mod3.pkg1', cls: 'Class006789Tests',
    methodSearch: 'handles_case_6789', classSearch: 'class 678',
  },
  '300k': {
    title: '300,000 classes, 10 modules of 4 packages, 3 methods a class',
    modules: tenModules(300000),
    module: 'mod3', pkg: 'mod3.pkg1', cls: 'Class020000Tests',
    methodSearch: 'handles_case_20000', classSearch: 'class 2000',
  },
  '1m': {
    title: '1,000,000 methods: one module of 1,000 classes of 1,000 methods',
    modules: {
      big: {
        packages: [400, 300, 200, 100],
        methods: 1000,
        methodName: (serial, m) => `test_${kVerbs[m % 10]}_${kNouns[(m / 10 | 0) % 10]}_${m}`,
        // One class in twenty, one method in twenty of it.
        failingClass: (serial) => serial % 20 === 7,
        failingMethod: (m) => m % 20 === 3,
      },
    },
    module: 'big', pkg: 'big.pkg1', cls: 'Class000500Tests',
    methodSearch: 'test_sorts_queue_987', classSearch: 'class 12',
  },
};

// Runs the report command, the binary named by RUV_BINARY, on dir with args.
function report(dir, args) {
  execFileSync(process.env.RUV_BINARY, ['report', '-dir', dir, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
}

// Writes corpus c into dir and, with runs > 1, the history file of its
// runs - 1 earlier runs: each writes the classes that differ from the run
// before and reports with -history. Returns the history file, or null.
function build(dir, c, runs) {
  if (runs <= 1) {
    writeRun(dir, c, 0);
    return null;
  }
  const historyFile = path.join(dir, 'history.json');
  const changed = (run) => (serial) => (serial * 7 + run) % 50 === 0 || (serial * 7 + run + 1) % 50 === 0;
  for (let run = runs - 1; run >= 1; run--) {
    if (run === runs - 1) {
      writeRun(dir, c, run);
    } else {
      writeRun(dir, c, run, changed(run));
    }
    report(dir, ['-history', historyFile, '-label', `build ${runs - run}`]);
  }
  writeRun(dir, c, 0, changed(0));
  return historyFile;
}

module.exports = { corpora, build, report };
