(function () {
  'use strict';

  // What the page shows. draw() brings the page to this and writes its hash:
  //   module  the module on show; null for the combined index without a
  //           module list, whose hashes name no module
  //   pkg     the selected package, or null
  //   cls     the selected class, or null
  //   method  the method brought into view on the class page, or null
  //   page    what the content area holds: 'none' (nothing yet), 'overview'
  //           (the prompt, with the run's overview below it), 'package' (the
  //           package summary), 'class' (the class page) or 'failures'
  //   query   the search text; empty when there is none
  //   status  the status the lists and the summary are narrowed to: empty
  //           for all, or 'failed', 'skipped', 'passed'
  //   order   the order of the failures view: empty for the report's order,
  //           'new' for the new failures first
  //   group   the grouping of the failures view: empty for module, package
  //           and class, 'cause' for one group per cause, largest first
  var view = {
    module: null, pkg: null, cls: null, method: null, page: 'none', query: '', status: '', order: '', group: ''
  };
  // The view as last drawn, so that a drawing touches only what changed;
  // null before the first drawing.
  var drawnView = null;
  // The module index the lists of drawnView were drawn from.
  var drawnIndex = null;
  // The report index of the module on show: package names, package name to
  // PackageIndex, class key to per-class record.
  var packages = window.ruvPackages || [];
  var indexData = window.ruvIndexData || {};
  var classData = window.ruvClassData || {};
  // The page's module registry itself, so that later registrations show here;
  // a map without a prototype, as index.html makes it.
  var modules = window.ruvModules || Object.create(null);
  // Module names that tabs and the location hash may select, in the order of
  // the module list; null before start-up.
  var moduleNames = null;
  // Set when the page shows the combined report index without a module list.
  var defaultModule = false;
  // Module name to its report index with every member present.
  var moduleIndexes = new Map();
  // The package whose classes the class list shows; null when it is empty.
  // It outlives a failed package lookup, which leaves the list as it was.
  var listPkg = null;
  // Set once renderModules has drawn the page; a name listed twice makes the
  // last registration arrive twice.
  var modulesRendered = false;
  // A sidebar drag is in progress.
  var isResizing = false;
  // Width to restore when the collapsed sidebar is expanded.
  var lastSidebarWidth = '280px';
  // The method whose setup data the method slot last received.
  var _shownMethod = '';
  // The owning method of the detail the other slot last received.
  var _shownOtherMethod = '';
  // Every failed method of every module, in module, package, class and
  // method order; built when first needed.
  var failures = null;
  // The failures that the failures view shows, by their place in it.
  var listedFailures = [];
  // The groups of the failures view grouped by cause, in the order shown:
  // each a line, its failures and the number of their classes.
  var causeGroupsShown = [];
  // Method record to its failure's informative line and cause, worked out
  // when the failures are first grouped by cause.
  var failureCauses = new WeakMap();
  // The run's totals, per module and overall, and its slowest methods;
  // built when the overview is first drawn.
  var runTotals = null;
  // Report index to its lower-case search texts and its last search.
  var searchCache = new WeakMap();
  // Container to its drawing in progress (see drawInParts).
  var jobs = new Map();
  // Ends the highlight of the method that was brought into view.
  var flashTimer = null;
  // This run against the recent runs, from history.jsonp: runs (oldest
  // first, this one last), removed and the methods with anything to show.
  // Null when the report has no history, which leaves the page as it would
  // be without one.
  var runHistory = null;
  // Mark to the history's methods that carry it (see markedMethods); built
  // when first needed.
  var runMarks = null;
  // Module and class key to the history entries of the class, in method
  // order; built when first needed.
  var historyIndex = null;
  // Class record to its methods' history entries (method record to entry).
  var classHistories = new WeakMap();
  // The split layout's first view (in modules.jsonp): the module list, each
  // module's totals, the slowest methods and the first module's index; null
  // in the default layout, where every data script is there at the start.
  var splitFirst = null;
  // Module name to its number in the split layout's file names.
  var splitNumbers = nameMap();
  // Split file key to its load: its state, 'loading', 'done' or 'failed',
  // and the callbacks waiting for it to end.
  var splitLoads = new Map();
  // Split file keys the search waits for, each with one redraw of the
  // search once its load ends: a search drawn again while a file loads
  // must not add another, or each arrival would redraw as many times as
  // the search was drawn meanwhile, and those redraws add more.
  var searchWaits = new Set();
  // Counts the calls of draw, so that a drawing that waited for data goes
  // on only when no other was asked for meanwhile.
  var drawCount = 0;
  // The overview drawing that waits for the records its history lists name.
  var overviewWaiting = null;
  // The view last asked for: the one on show, or one whose module's index
  // is still loading while the page shows that it is.
  var askedView = null;

  var tabBar = document.getElementById('tab-bar');
  var sidebar = document.getElementById('sidebar');
  var packageList = document.getElementById('package-list');
  var classList = document.getElementById('class-list');
  var resizeHandle = document.getElementById('sidebar-resize-handle');
  var sidebarToggle = document.getElementById('sidebar-toggle');
  var content = document.getElementById('content');
  var classView = document.getElementById('class-view');
  var modal = document.getElementById('modal');
  var slotClass = slotParts('modal-slot-class');
  var slotMethod = slotParts('modal-slot-method');
  var slotOther = slotParts('modal-slot-other');
  var slots = [slotClass, slotMethod, slotOther];

  var kCollapseGlyph = '\u25C0';
  var kExpandGlyph = '\u25B6';
  var kSelectPrompt = '<p>Select a package and class to view results.</p>';
  // Entries drawn at once (more than a window holds), then per step.
  var kFirstChunk = 200;
  var kChunk = 500;
  // Methods of a class page drawn at once, then per frame.
  var kFirstMethods = 100;
  // Lines of a failure text that the failures view shows before "show all".
  var kFailureLines = 8;
  // Methods in the overview's list of the slowest.
  var kSlowest = 20;
  // Classes per module that the search results list.
  var kSearchHits = 8;
  // Status filter values, the first one for all classes.
  var kStatuses = ['', 'failed', 'skipped', 'passed'];
  var kFlashMs = 2000;
  // A first line that only repeats the outcome says nothing about the cause:
  // each part between its colons is empty or one of these, as in "Failed",
  // "FAIL:" or the heading import writes for a bare message, "failure: Failed".
  var kOutcomeWord = /^(fail|failed|failure|error|errored|not ok|rerun failure|rerun error)[.!]?$/i;
  var kToolbar =
    '<button id="failures-button" type="button" title="Show every failed method">0 failed</button>' +
    '<button id="group-by-cause" type="button" class="dormant" aria-pressed="false"' +
    ' title="One group of failures per cause, the largest first">Group by cause</button>' +
    '<input id="search" type="text" placeholder="Filter packages and classes" autocomplete="off"' +
    ' spellcheck="false" title="Filter packages and classes (/)">' +
    '<span id="search-count"></span>' +
    '<span id="status-filter"><button type="button" data-status="" class="active">All</button>' +
    '<button type="button" data-status="failed">Failed</button>' +
    '<button type="button" data-status="skipped">Skipped</button>' +
    '<button type="button" data-status="passed">Passed</button></span>' +
    '<button id="help-button" type="button" title="Keyboard keys (?)">?</button>';
  var kHelp =
    '<div class="help-header"><span>Keyboard keys</span><button id="help-close" type="button">\u00D7</button></div>' +
    '<table><tbody>' +
    '<tr><td><kbd>n</kbd></td><td>next failure</td></tr>' +
    '<tr><td><kbd>p</kbd></td><td>previous failure</td></tr>' +
    '<tr><td><kbd>/</kbd></td><td>search packages and classes</td></tr>' +
    '<tr><td><kbd>Esc</kbd></td><td>clear the search, close the details panel or this help</td></tr>' +
    '<tr><td><kbd>?</kbd></td><td>show or hide this help</td></tr>' +
    '</tbody></table>';

  // Made by the script, and placed once the page shows data: the toolbar
  // above the lists, the key help, the search results above the content
  // view and the run's overview below it.
  var toolbar = document.createElement('div');
  toolbar.id = 'toolbar';
  toolbar.innerHTML = kToolbar;
  var failuresButton = toolbar.querySelector('#failures-button');
  var causeButton = toolbar.querySelector('#group-by-cause');
  var search = toolbar.querySelector('#search');
  var searchCount = toolbar.querySelector('#search-count');
  var statusButtons = toolbar.querySelector('#status-filter');
  var help = document.createElement('div');
  help.id = 'help';
  help.className = 'dormant';
  help.innerHTML = kHelp;
  var searchResults = document.createElement('div');
  searchResults.id = 'search-results';
  searchResults.className = 'dormant';
  var overview = document.createElement('div');
  overview.id = 'overview';
  overview.className = 'dormant';

  // A details-panel slot and the parts of it that showInModal fills.
  function slotParts(id) {
    var el = document.getElementById(id);
    return {
      el: el,
      title: el.querySelector('.modal-slot-header span'),
      close: el.querySelector('.modal-slot-close'),
      body: el.querySelector('.modal-slot-body')
    };
  }

  // ---- Values from the data ----

  // Data keys such as "constructor" must not find the object's prototype.
  function own(obj, key) {
    return obj !== null && typeof obj === 'object' &&
      Object.prototype.hasOwnProperty.call(obj, key);
  }

  function lookup(obj, key) {
    return own(obj, key) ? obj[key] : null;
  }

  // A map without a prototype: keyed by names from the data, where a name
  // such as "constructor" finds nothing it was not given and "__proto__" is
  // a key like any other.
  function nameMap() {
    return Object.create(null);
  }

  // A data object keyed by names (packages, class keys, modules) made a
  // nameMap in place; a copy of the index of 200,000 classes would take a
  // tenth of a second. The data scripts are JavaScript, where a member named
  // "__proto__" of an object literal sets the object's prototype rather than
  // a member: that member is taken back from the prototype.
  function dataMap(obj) {
    if (!isRecord(obj) || Array.isArray(obj)) {
      return nameMap();
    }
    var proto = Object.getPrototypeOf(obj);
    if (proto !== null) {
      Object.setPrototypeOf(obj, null);
      if (proto !== Object.prototype) {
        obj['__proto__'] = proto;
      }
    }
    return obj;
  }

  // Absent, null and the empty text count as absent; empty lists and objects
  // are present.
  function present(value) {
    return value !== undefined && value !== null && value !== '';
  }

  function orEmptyList(value) {
    return Array.isArray(value) ? value : [];
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object';
  }

  var kEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

  function escapeChar(ch) {
    return kEscapes[ch];
  }

  function escapeHtml(str) {
    if (str === undefined || str === null || str === '') {
      return '';
    }
    return String(str).replace(/[&<>"]/g, escapeChar);
  }

  // Counts come from the data too, so only a number may reach the markup.
  function number(value) {
    var n = Number(value);
    return isFinite(n) ? n : 0;
  }

  function count(value) {
    return String(number(value));
  }

  function plural(n, one, many) {
    return n + ' ' + (n === 1 ? one : many);
  }

  // A record's duration in milliseconds, or null when it has none.
  function durationOf(record) {
    var ms = isRecord(record) ? record.durationMs : undefined;
    return typeof ms === 'number' && isFinite(ms) && ms >= 0 ? ms : null;
  }

  // "0.4 ms", "12 ms", "1.4 s", "42 s", "2 min 3 s", "1 h 5 min".
  function formatDuration(ms) {
    if (ms < 10) {
      return (Math.round(ms * 10) / 10) + ' ms';
    }
    if (ms < 999.5) {
      return Math.round(ms) + ' ms';
    }
    if (ms < 9950) {
      return (ms / 1000).toFixed(1) + ' s';
    }
    var s = Math.round(ms / 1000);
    if (s < 60) {
      return s + ' s';
    }
    if (s < 3600) {
      return Math.floor(s / 60) + ' min' + (s % 60 === 0 ? '' : ' ' + (s % 60) + ' s');
    }
    var min = Math.floor(s % 3600 / 60);
    return Math.floor(s / 3600) + ' h' + (min === 0 ? '' : ' ' + min + ' min');
  }

  // The duration beside a method's or class's name; nothing without one.
  function durationTag(record) {
    var ms = durationOf(record);
    return ms === null ? '' : '<span class="duration">' + formatDuration(ms) + '</span>';
  }

  function className(cd) {
    return present(cd.displayName) ? cd.displayName : cd.className;
  }

  function methodName(md) {
    return present(md.displayName) ? md.displayName : md.methodName;
  }

  function methodsOf(cd) {
    return orEmptyList(isRecord(cd) ? cd.methods : null).filter(isRecord);
  }

  // A package's name as markup: runners that name no package put their
  // classes in the package without a name, which needs words to be seen.
  function packageName(pkg) {
    return present(pkg) ? escapeHtml(pkg) : '<span class="no-package">(no package)</span>';
  }

  function missingNotice(text, name) {
    return '<p class="missing">' + text + escapeHtml(name) + '</p>';
  }

  function onlyOutcome(line) {
    return line.split(':').every(function (part) {
      part = part.trim();
      return part === '' || kOutcomeWord.test(part);
    });
  }

  // Go's framing of a test's output ("=== RUN   TestX", "--- FAIL: TestX
  // (0.00s)") names the test rather than what went wrong.
  var kGoFraming = /^\s*(=== (RUN|PAUSE|CONT|NAME) |--- (FAIL|SKIP|PASS): )/;

  // The lines of a failure text that say something: leading lines that are
  // empty, only repeat the outcome ("Failed") or are Go's framing are
  // skipped, and so are trailing empty and framing lines. A text may come
  // as a list of lines.
  function failureLines(text) {
    var lines = [];
    (Array.isArray(text) ? text : [text]).forEach(function (part) {
      if (present(part)) {
        lines = lines.concat(String(part).split(/\r?\n/));
      }
    });
    var start = 0;
    while (start < lines.length && (onlyOutcome(lines[start]) || kGoFraming.test(lines[start]))) {
      start++;
    }
    var end = lines.length;
    while (end > start && (lines[end - 1].trim() === '' || kGoFraming.test(lines[end - 1]))) {
      end--;
    }
    lines = lines.slice(start, end);
    // Indentation that every line shares says nothing either.
    var indent = lines.reduce(function (least, line) {
      return line.trim() === '' ? least : Math.min(least, line.length - line.replace(/^[ \t]+/, '').length);
    }, Infinity);
    return indent === 0 || indent === Infinity ? lines : lines.map(function (line) {
      return line.slice(indent);
    });
  }

  // A module's report index with every member present; one object per
  // module, so that caches keyed by it hold across tab changes.
  function moduleIndex(name) {
    var index = moduleIndexes.get(name);
    if (index === undefined) {
      var data = lookup(modules, name);
      if (data === null) {
        return null;
      }
      index = {
        name: name,
        packages: orEmptyList(data.packages),
        indexData: dataMap(data.indexData),
        classData: dataMap(data.classData),
        partial: data.partial === true
      };
      moduleIndexes.set(name, index);
    }
    return index;
  }

  // ---- Split layout: data loaded when a view first needs it ----

  // Whether view v draws nothing of its module's index but the package
  // list with the packages' counts: what the split layout's first view
  // holds of the first module, whose index comes when another view needs it.
  function packageListOnly(v) {
    return v.page === 'overview' && v.query === '' && v.status === '';
  }

  var kLoading = '<p class="loading">Loading\u2026</p>';

  function splitData(key) {
    return lookup(window.ruvSplitData, key);
  }

  function loadError(key) {
    return '<p class="missing load-error">Could not load split.' + escapeHtml(key) + '.js</p>';
  }

  function indexKey(name) {
    return splitNumbers[name] + '.index.0';
  }

  // Whether every split file of keys has arrived: 'ready'; else 'loading',
  // with then called once none of them is loading any more, or 'failed'
  // when one could not be loaded. Data comes by script elements, which a
  // report opened from disk may load where it may not fetch.
  function needSplit(keys, then) {
    var missing = keys.filter(function (key) {
      return splitData(key) === null;
    });
    if (missing.length === 0) {
      return 'ready';
    }
    var pending = missing.filter(function (key) {
      var load = splitLoads.get(key);
      return load === undefined || load.state === 'loading';
    });
    if (pending.length === 0) {
      return 'failed';
    }
    var left = pending.length;
    pending.forEach(function (key) {
      loadSplit(key, function () {
        left--;
        if (left === 0 && then) {
          then();
        }
      });
    });
    return 'loading';
  }

  function loadSplit(key, done) {
    var load = splitLoads.get(key);
    if (load === undefined) {
      load = { state: 'loading', waiting: [] };
      splitLoads.set(key, load);
      var script = document.createElement('script');
      script.src = 'split.' + key + '.js';
      // Marks a load in progress for whoever waits for the page to settle.
      script.setAttribute('data-loading', '');
      var ended = function () {
        script.removeAttribute('data-loading');
        load.state = splitData(key) === null ? 'failed' : 'done';
        if (load.state === 'done') {
          splitArrived(key);
        }
        var waiting = load.waiting;
        load.waiting = [];
        waiting.forEach(function (f) {
          f();
        });
      };
      script.onload = ended;
      script.onerror = ended;
      document.body.appendChild(script);
    }
    if (load.state === 'loading') {
      load.waiting.push(done);
    } else {
      done();
    }
  }

  // A module's index registers the module; a chunk of class records joins
  // its module's records.
  function splitArrived(key) {
    var parts = key.split('.');
    var name = splitFirst.modules[Number(parts[0])].name;
    var data = splitData(key);
    if (parts[1] === 'index') {
      var loaded = lookup(modules, name);
      modules[name] = {
        packages: data.packages, indexData: dataMap(data.indexData),
        classData: loaded === null ? nameMap() : loaded.classData, chunks: data.chunks
      };
      // The first module's package list from the first view gives way.
      moduleIndexes.delete(name);
    } else if (parts[1] === 'classes') {
      var records = modules[name].classData;
      Object.keys(data).forEach(function (classKey) {
        records[classKey] = data[classKey];
      });
    }
  }

  // The texts in the order of their code points, as the report sorts the
  // class keys (by their UTF-8 bytes).
  function byCodePoint(a, b) {
    var n = Math.min(a.length, b.length);
    for (var i = 0; i < n; i++) {
      var x = a.codePointAt(i);
      var y = b.codePointAt(i);
      if (x !== y) {
        return x < y ? -1 : 1;
      }
      if (x > 0xffff) {
        i++;
      }
    }
    return a.length - b.length;
  }

  // The key of the chunk of a loaded module's records that would hold
  // classKey: the last whose first key is not after it; null for none.
  function chunkKey(name, classKey) {
    var chunks = orEmptyList(modules[name].chunks);
    var lo = 0;
    var hi = chunks.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (byCodePoint(String(chunks[mid]), classKey) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo === 0 ? null : splitNumbers[name] + '.classes.' + (lo - 1);
  }

  // A class record of the split layout, or null while its module's index
  // or its chunk is loading (then is called when a load ends) or where
  // there is none.
  function splitRecord(name, classKey, then) {
    if (!own(splitNumbers, name) || needSplit([indexKey(name)], then) !== 'ready') {
      return null;
    }
    var chunk = chunkKey(name, classKey);
    if (chunk === null || needSplit([chunk], then) !== 'ready') {
      return null;
    }
    return lookup(modules[name].classData, classKey);
  }

  // The failures files of the modules with a failed method.
  function failureKeys() {
    return splitFirst.modules.filter(function (m) {
      return m.failures === true;
    }).map(function (m, i) {
      return splitNumbers[m.name] + '.failures.0';
    });
  }

  // Whether the page still shows the view v asked for: the hash tells a
  // view whole, and a drawing of the same view again is the same view.
  function sameView(v) {
    return hashOf(v) === hashOf(askedView === null ? view : askedView);
  }

  // Whether the split files of keys are there for the content view; else
  // it shows that they are loading, or that one could not be loaded, and
  // redraw is called when the loads end while the view is still the one
  // that asked.
  function contentReady(keys, redraw) {
    if (splitFirst === null) {
      return true;
    }
    var asked = view;
    var state = needSplit(keys, function () {
      if (sameView(asked)) {
        redraw();
      }
    });
    if (state === 'loading') {
      setView(kLoading);
    } else if (state === 'failed') {
      setView(loadError(keys.filter(function (key) {
        return splitData(key) === null;
      })[0]));
    }
    return state === 'ready';
  }

  // Every failed method of the split layout's failures files, in module,
  // package, class and method order.
  function splitFailures() {
    var list = [];
    moduleNames.forEach(function (module, mi) {
      var data = splitData(splitNumbers[module] + '.failures.0');
      orEmptyList(data === null ? null : data.classes).forEach(function (entry) {
        methodsOf(entry.cd).forEach(function (md, mm) {
          if (md.success === false) {
            list.push({ module: module, pkg: entry.pkg, cls: entry.cls, cd: entry.cd, md: md, order: [mi, entry.p, entry.c, mm] });
          }
        });
      });
    });
    return list;
  }

  // The registry name of a view's module.
  function registryName(module) {
    return module === null ? '_default' : module;
  }

  // The module as a view names it: the combined index has no name of its own.
  function viewModule(name) {
    return defaultModule && name === '_default' ? view.module : name;
  }

  // ---- Location hash ----

  function hashOf(v) {
    var parts = [];
    if (v.module !== null) {
      parts.push('tab=' + encodeURIComponent(v.module));
    }
    // The package without a name is named too, with an empty value.
    if (v.page === 'package' || v.page === 'class') {
      parts.push('pkg=' + encodeURIComponent(v.pkg));
    }
    if (v.page === 'class') {
      parts.push('cls=' + encodeURIComponent(v.cls));
      if (v.method !== null) {
        parts.push('method=' + encodeURIComponent(v.method));
      }
    }
    if (v.page === 'failures') {
      parts.push('view=failures');
      if (v.order === 'new') {
        parts.push('order=new');
      }
      if (v.group === 'cause') {
        parts.push('group=cause');
      }
    }
    if (v.query !== '') {
      parts.push('q=' + encodeURIComponent(v.query));
    }
    if (v.status !== '') {
      parts.push('status=' + v.status);
    }
    return parts.length === 0 ? '' : '#?' + parts.join('&');
  }

  // The hash of the view with some members changed: the target of a link.
  function linkTo(changes) {
    return hashOf(Object.assign({}, view, { method: null }, changes));
  }

  function setHash(hash) {
    if (window.location.hash !== hash) {
      window.location.hash = hash;
    }
  }

  // Returns the hash's parameters, or null when a value is not valid
  // percent-encoding.
  function parseHash(hash) {
    var text = hash.indexOf('#?') === 0 ? hash.slice(2) : hash;
    var params = nameMap();
    var re = /([^&=]+)=([^&]*)/g;
    var match;
    try {
      while ((match = re.exec(text)) !== null) {
        params[match[1]] = decodeURIComponent(match[2]);
      }
    } catch (e) {
      return null;
    }
    return params;
  }

  // Applies the location hash: a module it names resets the selection, a
  // package and a class follow; filters come along. "pkg=" with an empty
  // value names the package without a name; without the key there is none.
  // A click writes the hash and the browser then reports the change; the
  // view it names is then the one drawn, so drawing it again does nothing.
  function loadFromHash() {
    var hash = window.location.hash;
    if (hash === '' || hash === '#') {
      return;
    }
    var params = parseHash(hash);
    if (params === null) {
      return;
    }
    var next = Object.assign({}, view, { method: null });
    var tab = lookup(params, 'tab');
    var pkg = lookup(params, 'pkg');
    var cls = lookup(params, 'cls');
    if (present(tab) && moduleNames !== null && moduleNames.indexOf(tab) !== -1) {
      Object.assign(next, { module: tab, pkg: null, cls: null, page: 'overview' });
    }
    if (lookup(params, 'view') === 'failures') {
      Object.assign(next, { pkg: null, cls: null, page: 'failures', order: lookup(params, 'order') === 'new' ? 'new' : '' });
      next.group = lookup(params, 'group') === 'cause' ? 'cause' : '';
    } else if (pkg !== null) {
      Object.assign(next, { pkg: pkg, cls: null, page: 'package' });
      if (present(cls)) {
        var method = lookup(params, 'method');
        Object.assign(next, { cls: cls, page: 'class', method: present(method) ? method : null });
      }
    }
    var status = lookup(params, 'status');
    next.query = lookup(params, 'q') || '';
    next.status = kStatuses.indexOf(status) > 0 ? status : '';
    draw(next, { hash: 'none' });
  }

  // ---- Drawing ----

  // Makes the page show next and records it. Options:
  //   hash    'push' writes the view's hash as a new history entry,
  //           'replace' replaces the current one, 'none' leaves it
  //   redraw  draws the content view and empties the details panel even
  //           when the selection is the one on show (a click on it)
  //   reveal  brings the view's method into view even when it already is
  function draw(next, options) {
    var prev = drawnView ||
      { module: undefined, pkg: null, cls: null, method: null, page: 'none', query: '', status: '', order: '', group: '' };
    var data = moduleIndex(registryName(next.module));
    // A module index that replaced the first view's package list is a new
    // module to the lists.
    var moduleChanged = drawnView === null || prev.module !== next.module || data !== drawnIndex;
    var queryChanged = prev.query !== next.query;
    var statusChanged = prev.status !== next.status;
    var filtersChanged = queryChanged || statusChanged;
    var selectionChanged = moduleChanged || prev.pkg !== next.pkg || prev.cls !== next.cls ||
      prev.page !== next.page;
    var asked = ++drawCount;
    askedView = next;
    if (selectionChanged || options.redraw) {
      clearModalSlots();
    }
    if ((data === null || data.partial && !packageListOnly(next)) && splitFirst !== null &&
        own(splitNumbers, next.module)) {
      // The hash is written as asked, at once, so that back and forward
      // meet the view even while its module loads.
      if (options.hash === 'push') {
        setHash(hashOf(next));
      } else if (options.hash === 'replace') {
        history.replaceState(history.state, '', hashOf(next) === '' ? window.location.pathname + window.location.search : hashOf(next));
      }
      var later = Object.assign({}, options, { hash: 'none' });
      var state = needSplit([indexKey(next.module)], function () {
        if (asked === drawCount) {
          draw(next, later);
        }
      });
      setView(state === 'loading' ? kLoading : loadError(indexKey(next.module)));
      // The content no longer shows the view drawn last: the next drawing
      // draws it whole, even of the view drawn last (back from here).
      drawnView = null;
      return;
    }
    if (data === null) {
      // A module without a record: nothing else changes.
      return;
    }
    view = next;
    if (moduleChanged) {
      packages = data.packages;
      indexData = data.indexData;
      classData = data.classData;
      markActive(tabBar, 'data-module', next.module);
    }
    if (filtersChanged) {
      if (search.value !== next.query) {
        search.value = next.query;
      }
      markStatus(next.status);
    }
    if (moduleChanged || filtersChanged) {
      drawPackageList();
    } else if (prev.pkg !== next.pkg || prev.page !== next.page) {
      markActive(packageList, 'data-pkg', selectedPkg());
    }
    var nextListPkg = classListFor(next, moduleChanged);
    if (nextListPkg !== listPkg || moduleChanged || filtersChanged) {
      listPkg = nextListPkg;
      drawClassList();
    } else if (prev.cls !== next.cls || prev.page !== next.page) {
      markActive(classList, 'data-cls', selectedCls());
    }
    var contentChanged = selectionChanged || options.redraw || next.page === 'package' && statusChanged ||
      next.page === 'failures' && (queryChanged || prev.order !== next.order || prev.group !== next.group);
    if (contentChanged) {
      drawContent();
    }
    overview.classList.toggle('dormant', next.page !== 'overview');
    showCauseButton();
    // Its links carry the module and the filters on show.
    if (next.page === 'overview' && (prev.page !== 'overview' || moduleChanged || filtersChanged)) {
      drawOverview();
    }
    if (moduleChanged || filtersChanged) {
      showMatchCount();
    }
    if (queryChanged || moduleChanged && next.query !== '') {
      drawSearchResults();
    }
    if (next.page === 'class' && next.method !== null &&
        (contentChanged || next.method !== prev.method || options.reveal)) {
      revealMethod(next.method);
    }
    drawnView = Object.assign({}, next);
    drawnIndex = data;
    if (options.hash === 'push') {
      setHash(hashOf(next));
    } else if (options.hash === 'replace') {
      var hash = hashOf(next);
      history.replaceState(history.state, '', hash === '' ? window.location.pathname + window.location.search : hash);
    }
    // A module of one package opens it, unless a hash already says what to show.
    if (moduleChanged && next.page === 'overview' && packages.length === 1 && window.location.hash === '') {
      navigate({ pkg: packages[0], cls: null, page: 'package' }, { redraw: true });
    }
  }

  // Draws the view with some members changed and writes its hash, as a
  // click does.
  function navigate(changes, options) {
    draw(Object.assign({}, view, { method: null }, changes), Object.assign({ hash: 'push' }, options));
  }

  function selectedPkg() {
    return view.page === 'package' || view.page === 'class' ? view.pkg : null;
  }

  function selectedCls() {
    return view.page === 'class' ? view.cls : null;
  }

  // The package whose classes the class list shows for the view: the
  // selected one when the module holds it; otherwise the list stays as it
  // is, unless the module changed or no package is selected.
  function classListFor(v, moduleChanged) {
    if (v.page !== 'package' && v.page !== 'class') {
      return null;
    }
    if (lookup(indexData, v.pkg) !== null) {
      return v.pkg;
    }
    return moduleChanged ? null : listPkg;
  }

  function setView(html) {
    jobs.delete(classView);
    classView.innerHTML = html;
  }

  function drawContent() {
    if (view.page === 'overview') {
      setView(kSelectPrompt);
    } else if (view.page === 'package') {
      var idx = lookup(indexData, view.pkg);
      if (idx === null) {
        setView(missingNotice('No index data for package: ', view.pkg));
      } else {
        renderPackageSummary(idx);
      }
    } else if (view.page === 'class') {
      loadClass(view.pkg, view.cls);
    } else if (view.page === 'failures') {
      renderFailures();
    }
  }

  // Fills container with the markup of items, each made by render: the
  // first options.first at once (or taken as already in place with
  // options.placed), the rest options.chunk at a time, one chunk a frame,
  // or with options.pace 'scroll' whenever the content area is scrolled near
  // its end. Every addition to a long table lays the whole table out again,
  // which for tens of thousands of rows holds the page for seconds, so
  // tables come as the reader gets to them. A new drawing of the container,
  // or the container leaving the page, ends the old one.
  function drawInParts(container, items, render, options) {
    var job = {
      container: container, items: items, render: render, next: options.first,
      chunk: options.chunk || kChunk, pace: options.pace || 'frame'
    };
    if (!options.placed) {
      container.innerHTML = items.slice(0, job.next).map(render).join('');
    }
    if (job.next >= items.length) {
      jobs.delete(container);
      return;
    }
    jobs.set(container, job);
    if (job.pace === 'frame') {
      // The frame after the next one, so that the next frame shows the
      // first chunk alone.
      requestAnimationFrame(function () {
        requestAnimationFrame(function step() {
          if (drawMore(job)) {
            requestAnimationFrame(step);
          }
        });
      });
    }
  }

  // Appends the job's next chunk; returns whether more remain.
  function drawMore(job) {
    if (jobs.get(job.container) !== job) {
      return false;
    }
    if (!job.container.isConnected) {
      jobs.delete(job.container);
      return false;
    }
    job.container.insertAdjacentHTML('beforeend',
      job.items.slice(job.next, job.next + job.chunk).map(job.render).join(''));
    job.next += job.chunk;
    if (job.next >= job.items.length) {
      jobs.delete(job.container);
      return false;
    }
    return true;
  }

  function onContentScroll() {
    if (content.scrollTop + 3 * content.clientHeight < content.scrollHeight) {
      return;
    }
    jobs.forEach(function (job) {
      if (job.pace === 'scroll') {
        drawMore(job);
      }
    });
  }

  // ---- Tabs and lists ----

  function renderTabBar() {
    tabBar.innerHTML = moduleNames.map(function (name) {
      var text = escapeHtml(name);
      return '<div class="tab' + (moduleFailed(name) > 0 ? ' has-failures' : '') + '" data-module="' + text + '">' +
        text + '</div>';
    }).join('');
  }

  // Marks the one entry of the list whose attribute equals value.
  function markActive(list, attr, value) {
    var active = list.querySelectorAll('.active');
    for (var i = 0; i < active.length; i++) {
      active[i].classList.remove('active');
    }
    if (value === null) {
      return;
    }
    var entry = list.querySelector('[' + attr + '="' + CSS.escape(value) + '"]');
    if (entry !== null) {
      entry.classList.add('active');
    }
  }

  function entryClass(failed, active) {
    var names = (failed ? ' has-failures' : '') + (active ? ' active' : '');
    return names === '' ? '' : ' class="' + names.slice(1) + '"';
  }

  function packageEntry(pkg) {
    var idx = lookup(indexData, pkg);
    return '<li data-pkg="' + escapeHtml(pkg) + '"' +
      entryClass(idx !== null && number(idx.failed) > 0, pkg === selectedPkg()) + '>' + packageName(pkg) + '</li>';
  }

  function drawPackageList() {
    if (packages.length === 0) {
      jobs.delete(packageList);
      packageList.innerHTML = '<li class="missing">No packages found. Run tests first.</li>';
      return;
    }
    var found = searchResult(currentIndex());
    drawInParts(packageList, found === null ? packages : packages.filter(function (pkg) {
      return found.packages[pkg] === true;
    }), packageEntry, { first: kFirstChunk });
  }

  function classEntry(cls) {
    return '<li data-cls="' + escapeHtml(cls.name) + '"' +
      entryClass(number(cls.failed) > 0, cls.name === selectedCls()) + '>' +
      escapeHtml(cls.displayName) +
      ' (' + count(cls.passed) + '/' + count(cls.failed) + '/' + count(cls.skipped) + ')</li>';
  }

  // Draws the classes of listPkg, narrowed by the search and the status.
  function drawClassList() {
    var idx = listPkg === null ? null : lookup(indexData, listPkg);
    var classes = idx === null ? [] : orEmptyList(idx.classes);
    var found = searchResult(currentIndex());
    if (found !== null || view.status !== '') {
      var hits = found === null ? null : found.classes[listPkg] || [];
      classes = classes.filter(function (cls, i) {
        return (hits === null || hits[i] === true) && hasStatus(cls);
      });
    }
    drawInParts(classList, classes, classEntry, { first: kFirstChunk });
  }

  // ---- Content views ----

  var kBackToPackages = '<div class="home-link"><a id="back-link" href="#">\u2190 Back to packages</a></div>';
  var kBackArrow = '<div class="home-link"><a id="back-link" href="#">\u2190</a></div>';

  function renderPackageSummary(idx) {
    var html = [
      kBackToPackages,
      '<h1>Package: ', packageName(idx.package), '</h1>',
      '<table><thead><tr><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody><tr>',
      '<td class="status-badge status-passed">', count(idx.passed), '</td>',
      '<td class="status-badge status-failed">', count(idx.failed), '</td>',
      '<td class="status-badge status-skipped">', count(idx.skipped), '</td>',
      '</tr></tbody></table>',
      '<h3>Classes</h3>',
      '<table><thead><tr><th>Class</th><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody>'
    ];
    var classes = orEmptyList(idx.classes).filter(hasStatus);
    html.push(classes.slice(0, kFirstChunk).map(summaryRow).join(''), '</tbody></table>');
    setView(html.join(''));
    drawInParts(classView.querySelectorAll('tbody')[1], classes, summaryRow,
      { first: kFirstChunk, placed: true, pace: 'scroll' });
  }

  function summaryRow(cls) {
    return '<tr><td>' + escapeHtml(cls.displayName) + '</td><td>' + count(cls.passed) +
      '</td><td>' + count(cls.failed) + '</td><td>' + count(cls.skipped) + '</td></tr>';
  }

  function loadClass(pkg, clsName) {
    var cd = lookup(classData, pkg + '.' + clsName);
    if (cd === null && splitFirst !== null) {
      var chunk = chunkKey(registryName(view.module), pkg + '.' + clsName);
      if (chunk !== null && !contentReady([chunk], function () {
        drawContent();
        if (view.method !== null) {
          revealMethod(view.method);
        }
      })) {
        return;
      }
      cd = lookup(classData, pkg + '.' + clsName);
    }
    if (cd === null) {
      setView(missingNotice('No data for class: ', clsName));
      return;
    }
    renderClass(cd);
  }

  function isClassFailed(cd) {
    return cd.success === false || methodsOf(cd).some(function (md) {
      return md.success === false;
    });
  }

  function renderClass(cd) {
    var html = [
      '<div class="class-header', isClassFailed(cd) ? ' class-failed' : '', '">',
      kBackArrow,
      '<span class="class-name">', escapeHtml(className(cd)), '</span>',
      '<span class="class-package">', packageName(cd.packageName), '</span>',
      durationTag(cd)
    ];
    if (present(cd.setupData)) {
      html.push(renderSetupData(cd.setupData, 'Class Setup Data'));
    }
    html.push('<h2>Methods</h2></div>');
    if (present(cd.exceptionText)) {
      var title = present(cd.displayName) ? cd.displayName : cd.className + ' - Error';
      html.push(renderErrorText(cd.exceptionText, title), firstFailureLine(cd.exceptionText));
    }
    if (present(cd.failedScreenshot)) {
      html.push(renderScreenshot(cd.failedScreenshot, className(cd)));
    }
    var methods = methodsOf(cd);
    var entries = classHistory(registryName(view.module), view.pkg + '.' + view.cls, cd);
    var render = function (md) {
      return renderMethod(md, entries);
    };
    html.push(methods.slice(0, kFirstMethods).map(render).join(''));
    setView(html.join(''));
    drawInParts(classView, methods, render, { first: kFirstMethods, chunk: kFirstMethods, placed: true });
  }

  // The informative line of a failure text (informativeLine), shown beside
  // its block so that the page says why without a click.
  function firstFailureLine(text) {
    var line = informativeLine(text);
    return line === '' ? '' : '<div class="failure-line">' + escapeHtml(line) + '</div>';
  }

  var kStatus = {
    passed: '<span class="status-badge status-passed">Success</span>',
    failed: '<span class="status-badge status-failed">Failed</span>',
    skipped: '<span class="status-badge status-skipped">Skipped</span>'
  };

  function statusBadge(success) {
    if (success === true) {
      return kStatus.passed;
    }
    return success === false ? kStatus.failed : kStatus.skipped;
  }

  // entries: the class's history entries by method record, or null.
  function renderMethod(md, entries) {
    var name = methodName(md);
    var html = [
      '<div class="method-heading', md.success === false ? ' method-failed' : '', '">',
      statusBadge(md.success), '<span><strong>', escapeHtml(name), '</strong></span>', durationTag(md)
    ];
    if (entries !== null) {
      var entry = entries.get(md) || null;
      html.push(historyMarks(entry), outcomeStrip(entry === null ? currentOutcomes(md) : entry.outcomes));
    }
    html.push('</div>');
    if (present(md.exceptionText) || present(md.failedScreenshot)) {
      html.push('<div class="methodError">');
      if (present(md.exceptionText)) {
        html.push(renderErrorText(md.exceptionText, name + ' - Error'), firstFailureLine(md.exceptionText));
      }
      if (present(md.failedScreenshot)) {
        html.push(renderScreenshot(md.failedScreenshot, name, ' - FAILED'));
      }
      if (present(md.additionalFailedLogs)) {
        Object.keys(md.additionalFailedLogs).forEach(function (log) {
          html.push(renderErrorText(md.additionalFailedLogs[log], name + ' - ' + log));
        });
      }
      html.push('</div>');
    }
    if (present(md.setupData)) {
      html.push(renderSetupData(md.setupData, 'Method Setup Data'));
    }
    var labels = orEmptyList(md.labels);
    if (labels.length > 0) {
      html.push('<table>');
      labels.forEach(function (label) {
        html.push(renderLabel(label || {}));
      });
      html.push('</table>');
    }
    if (present(md.sampleData)) {
      html.push(renderSampleData(md.sampleData, name));
    }
    return html.join('');
  }

  function renderLabel(label) {
    var html = [
      '<tr class="label-row"><td>', label.type === 'AND' ? '' : escapeHtml(label.type),
      '</td><td>', escapeHtml(label.text), '</td></tr>'
    ];
    orEmptyList(label.details).forEach(function (detail) {
      html.push('<tr class="label-detail"><td></td><td>',
        '<span style="display:inline-block;width:20px"></span>', escapeHtml(detail), '</td></tr>');
    });
    if (present(label.screenshots)) {
      html.push('<tr><td></td><td><div class="screenshot"><span>Screenshots: </span>');
      var captions = orEmptyList(label.screenshotLabels);
      var urls = orEmptyList(label.screenshotUrls);
      orEmptyList(label.screenshots).forEach(function (path, i) {
        var caption = escapeHtml(present(captions[i]) ? captions[i] : path);
        var title = present(urls[i]) ? caption + ' - ' + escapeHtml(urls[i]) : caption;
        html.push('<figure><div class="extractable-text" extractable-text-title="', title, '">',
          image(path), '</div><figcaption>', caption, '</figcaption></figure>');
      });
      html.push('</div></td></tr>');
    }
    return html.join('');
  }

  // Hidden images wait until the details panel shows them, so a page with
  // many screenshots does not fetch them all up front.
  function image(path) {
    return '<img loading="lazy" src="' + escapeHtml(path) + '">';
  }

  function renderSampleData(sample, name) {
    var html = [
      '<div class="sampleData"><span>Sample Data</span>',
      '<div class="extractable-text" extractable-text-title="', escapeHtml(name + ' - Data Sample'), '">',
      '<table><thead><tr>'
    ];
    orEmptyList(sample.columns).forEach(function (column) {
      html.push('<th>', escapeHtml(column), '</th>');
    });
    html.push('<th>Status</th></tr></thead><tbody>');
    orEmptyList(sample.rows).forEach(function (row) {
      html.push('<tr>');
      orEmptyList(row).forEach(function (cell) {
        html.push('<td>', escapeHtml(cell), '</td>');
      });
      html.push('</tr>');
    });
    html.push('</tbody></table></div></div>');
    return html.join('');
  }

  function renderErrorText(data, title) {
    var escTitle = escapeHtml(present(title) ? title : 'Error');
    var body;
    if (typeof data === 'string') {
      body = escapeHtml(data);
    } else {
      body = orEmptyList(data).map(function (line) {
        return '<br>' + escapeHtml(line);
      }).join('');
    }
    return '<div class="error"><span>' + escTitle + '</span>' +
      '<div class="extractable-text" extractable-text-title="' + escTitle + ' - Error">' +
      body + '</div></div>';
  }

  function renderScreenshot(path, displayName, suffix) {
    return '<div class="screenshot"><figure>' +
      '<div class="extractable-text" extractable-text-title="' +
      escapeHtml(displayName) + escapeHtml(suffix) + '">' + image(path) + '</div>' +
      '<figcaption>Screenshot</figcaption></figure></div>';
  }

  function renderSetupData(data, heading) {
    var escHeading = escapeHtml(heading);
    var html = [
      '<div class="setupData"><h3>', escHeading, '</h3>',
      '<div class="extractable-text" extractable-text-title="', escHeading, '"><table>'
    ];
    Object.keys(data).forEach(function (key) {
      html.push('<tr><td>', escapeHtml(key), '</td><td>', escapeHtml(data[key]), '</td></tr>');
    });
    html.push('</table></div></div>');
    return html.join('');
  }

  // Brings the named method of the class page into view and highlights it
  // for a moment.
  function revealMethod(name) {
    var at = methodsOf(lookup(classData, view.pkg + '.' + view.cls)).findIndex(function (md) {
      return md.methodName === name;
    });
    var job = jobs.get(classView);
    while (job !== undefined && at >= job.next && drawMore(job)) {
      // Drawn up to the method.
    }
    var heading = at === -1 ? undefined : classView.querySelectorAll('.method-heading')[at];
    if (heading === undefined) {
      return;
    }
    heading.classList.add('flash');
    heading.scrollIntoView({ block: 'center' });
    clearTimeout(flashTimer);
    flashTimer = setTimeout(function () {
      heading.classList.remove('flash');
    }, kFlashMs);
  }

  // ---- Overview ----

  // The failed methods of a module, from its package totals.
  function moduleFailed(name) {
    if (splitFirst !== null) {
      return number(splitFirst.modules[splitNumbers[name]].failed);
    }
    var data = moduleIndex(name);
    var total = 0;
    if (data !== null) {
      data.packages.forEach(function (pkg) {
        var idx = lookup(data.indexData, pkg);
        total += idx === null ? 0 : number(idx.failed);
      });
    }
    return total;
  }

  // Whether a method of ms milliseconds joins the kSlowest longest.
  function isSlow(slowest, ms) {
    return slowest.length < kSlowest || ms > slowest[kSlowest - 1].ms;
  }

  // Keeps the kSlowest longest methods, longest first; the entry is one
  // that isSlow admits.
  function addSlow(slowest, entry) {
    var at = slowest.length;
    while (at > 0 && slowest[at - 1].ms < entry.ms) {
      at--;
    }
    slowest.splice(at, 0, entry);
    if (slowest.length > kSlowest) {
      slowest.pop();
    }
  }

  // Totals per module and overall from the package totals; durations from
  // the records: a class's own, or else the sum of its methods'. One pass
  // over each class's methods gives both the sum and the slowest, and an
  // entry is made only for a method that joins the slowest: this walk is
  // the overview's start-up, a million methods in a big run.
  function collectTotals() {
    if (runTotals !== null) {
      return runTotals;
    }
    var all = { name: null, passed: 0, failed: 0, skipped: 0, ms: 0, timed: false };
    var slowest = [];
    var rows = moduleNames.map(function (name) {
      if (splitFirst !== null) {
        // The split layout's first view holds each module's totals.
        var m = splitFirst.modules[splitNumbers[name]];
        var totals = { name: name, passed: m.passed, failed: m.failed, skipped: m.skipped, ms: m.ms, timed: m.timed };
        ['passed', 'failed', 'skipped', 'ms'].forEach(function (key) {
          all[key] += totals[key];
        });
        all.timed = all.timed || totals.timed;
        return totals;
      }
      var data = moduleIndex(name);
      var row = { name: name, passed: 0, failed: 0, skipped: 0, ms: 0, timed: false };
      data.packages.forEach(function (pkg) {
        var idx = lookup(data.indexData, pkg);
        if (idx === null) {
          return;
        }
        row.passed += number(idx.passed);
        row.failed += number(idx.failed);
        row.skipped += number(idx.skipped);
        orEmptyList(idx.classes).forEach(function (cls) {
          var cd = lookup(data.classData, pkg + '.' + cls.name);
          if (!isRecord(cd)) {
            return;
          }
          var own = durationOf(cd);
          var sum = 0;
          var timed = false;
          var methods = orEmptyList(cd.methods);
          for (var i = 0; i < methods.length; i++) {
            var ms = durationOf(methods[i]);
            if (ms !== null) {
              sum += ms;
              timed = true;
              if (isSlow(slowest, ms)) {
                addSlow(slowest, { ms: ms, module: name, pkg: pkg, cls: cls.name, cd: cd, md: methods[i] });
              }
            }
          }
          if (own !== null || timed) {
            row.ms += own !== null ? own : sum;
            row.timed = true;
          }
        });
      });
      ['passed', 'failed', 'skipped', 'ms'].forEach(function (key) {
        all[key] += row[key];
      });
      all.timed = all.timed || row.timed;
      return row;
    });
    runTotals = { all: all, rows: rows, slowest: splitFirst !== null ? orEmptyList(splitFirst.slowest) : slowest };
    return runTotals;
  }

  // A bar of passed, failed and skipped parts whose length is the row's
  // share of the longest row.
  function totalsBar(row, longest) {
    var total = row.passed + row.failed + row.skipped;
    var width = longest === 0 ? 0 : Math.max(total === 0 ? 0 : 1, Math.round(total / longest * 1000) / 10);
    var parts = ['passed', 'failed', 'skipped'].filter(function (key) {
      return row[key] > 0;
    }).map(function (key) {
      return '<span class="bar-' + key + '" style="flex-grow:' + row[key] + '"></span>';
    });
    return '<div class="bar" style="width:' + width + '%">' + parts.join('') + '</div>';
  }

  // Options: longest, the row total that fills the bar; timed, whether the
  // table has a duration column.
  function totalsRow(row, options) {
    var longest = options.longest;
    var name = row.name === null ? 'All modules' : escapeHtml(row.name);
    var hash = row.name === null ? '' : escapeHtml(linkTo({
      module: viewModule(row.name), pkg: null, cls: null, page: 'overview'
    }));
    var cells = [
      '<tr class="', row.name === null ? 'overview-all' : 'overview-module', row.failed > 0 ? ' has-failures' : '', '"',
      hash === '' ? '' : ' data-open="' + hash + '"', '>',
      '<td class="overview-name">', hash === '' ? name : '<a href="' + hash + '">' + name + '</a>', '</td>',
      '<td class="overview-bar">', totalsBar(row, longest), '</td>',
      '<td class="count-passed">', row.passed, '</td>',
      '<td class="count-failed">', row.failed, '</td>',
      '<td class="count-skipped">', row.skipped, '</td>'
    ];
    if (options.timed) {
      cells.push('<td class="duration">', row.timed ? formatDuration(row.ms) : '', '</td>');
    }
    cells.push('</tr>');
    return cells.join('');
  }

  function slowRow(entry) {
    var hash = escapeHtml(linkTo({
      module: viewModule(entry.module), pkg: entry.pkg, cls: entry.cls, page: 'class', method: entry.md.methodName
    }));
    return '<tr data-open="' + hash + '"><td class="duration">' + formatDuration(entry.ms) + '</td>' +
      '<td><a href="' + hash + '">' + escapeHtml(methodName(entry.md)) + '</a></td>' +
      '<td>' + escapeHtml(className(entry.cd)) + ' <span class="overview-package">' + packageName(entry.pkg) + '</span></td>' +
      (moduleNames.length > 1 ? '<td>' + escapeHtml(entry.module) + '</td>' : '') + '</tr>';
  }

  // The overview again once records its history lists name have arrived,
  // while it is still on show.
  function redrawOverviewLater() {
    var waiting = overviewWaiting;
    if (waiting !== null && sameView(waiting) && view.page === 'overview') {
      drawOverview();
    }
  }

  // The run at a glance: totals overall and per module, the way into the
  // failures, and where durations exist the slowest methods.
  function drawOverview() {
    overviewWaiting = view;
    var t = collectTotals();
    var all = t.all;
    var longest = t.rows.reduce(function (most, row) {
      return Math.max(most, row.passed + row.failed + row.skipped);
    }, 0);
    var html = [
      '<h2>Run overview</h2>',
      '<p class="overview-totals"><span class="count-passed">', all.passed, ' passed</span>',
      ' \u00B7 <span class="count-failed">', all.failed, ' failed</span>',
      ' \u00B7 <span class="count-skipped">', all.skipped, ' skipped</span>',
      ' \u00B7 ', plural(all.passed + all.failed + all.skipped, 'method', 'methods'),
      moduleNames.length > 1 ? ' in ' + moduleNames.length + ' modules' : '',
      all.timed ? ' \u00B7 ran ' + formatDuration(all.ms) : '', '</p>',
      all.failed > 0 ?
        '<a class="overview-failures" href="' + escapeHtml(linkTo({ pkg: null, cls: null, page: 'failures' })) + '">' +
          all.failed + ' failed \u2192</a>' :
        '<p class="overview-green">No method failed.</p>',
      '<table class="overview-modules"><thead><tr><th>Module</th><th>Results</th><th>Passed</th><th>Failed</th><th>Skipped</th>',
      all.timed ? '<th>Duration</th>' : '', '</tr></thead><tbody>',
      // The overall bar is drawn to its own scale.
      moduleNames.length > 1 ? totalsRow(all, { longest: all.passed + all.failed + all.skipped, timed: all.timed }) : ''
    ];
    t.rows.forEach(function (row) {
      html.push(totalsRow(row, { longest: longest, timed: all.timed }));
    });
    html.push('</tbody></table>');
    if (runHistory !== null) {
      html.push(historyOverview());
    }
    if (t.slowest.length > 0) {
      html.push('<h3>Slowest methods</h3><table class="overview-slowest"><thead><tr><th>Duration</th><th>Method</th><th>Class</th>',
        moduleNames.length > 1 ? '<th>Module</th>' : '', '</tr></thead><tbody>',
        t.slowest.map(slowRow).join(''), '</tbody></table>');
    }
    overview.innerHTML = html.join('');
  }

  // ---- History across runs ----

  // Sets the history that history.jsonp brings; a version this viewer does
  // not know is left unread, as is a history without runs.
  function receiveHistory(data) {
    if (!isRecord(data) || data.version !== 1 || !Array.isArray(data.runs) || data.runs.length === 0) {
      return;
    }
    runHistory = {
      // Each run's counts by module name as a nameMap.
      runs: data.runs.map(function (run) {
        return isRecord(run) ? Object.assign({}, run, { modules: dataMap(run.modules) }) : { modules: nameMap() };
      }),
      removed: number(data.removed),
      methods: orEmptyList(data.methods).filter(isRecord)
    };
    runMarks = null;
    historyIndex = null;
    classHistories = new WeakMap();
    if (moduleNames !== null) {
      redrawWithHistory();
    }
  }

  // The history came after the page was drawn: the views that show it are
  // drawn again.
  function redrawWithHistory() {
    if (view.page === 'overview') {
      drawOverview();
    } else if (view.page === 'failures' || view.page === 'class') {
      drawContent();
      if (view.page === 'class' && view.method !== null) {
        revealMethod(view.method);
      }
    }
  }

  // The history entries of a class as the page's modules name it: the
  // combined index without a module list has no module names, so there
  // they are not compared.
  function historyKey(module, classKey) {
    return (defaultModule ? '' : module) + '\n' + classKey;
  }

  function historyEntriesOf(module, classKey) {
    if (historyIndex === null) {
      historyIndex = new Map();
      runHistory.methods.forEach(function (entry) {
        var key = historyKey(String(entry.module), String(entry.class));
        var list = historyIndex.get(key);
        if (list === undefined) {
          historyIndex.set(key, [entry]);
        } else {
          list.push(entry);
        }
      });
    }
    return historyIndex.get(historyKey(module, classKey)) || [];
  }

  // The class's methods' history entries by method record, or null without
  // a history. Two methods of one name take that name's entries in order.
  function classHistory(module, classKey, cd) {
    if (runHistory === null) {
      return null;
    }
    var entries = classHistories.get(cd);
    if (entries === undefined) {
      entries = new Map();
      var byName = new Map();
      historyEntriesOf(module, classKey).forEach(function (entry) {
        var name = String(entry.method);
        if (!byName.has(name)) {
          byName.set(name, []);
        }
        byName.get(name).push(entry);
      });
      methodsOf(cd).forEach(function (md) {
        var list = byName.get(String(md.methodName));
        if (list !== undefined && list.length > 0) {
          entries.set(md, list.shift());
        }
      });
      classHistories.set(cd, entries);
    }
    return entries;
  }

  function failureHistory(f) {
    var entries = classHistory(f.module, f.pkg + '.' + f.cls, f.cd);
    return entries === null ? null : entries.get(f.md) || null;
  }

  function marksOf(entry) {
    return entry === null ? [] : orEmptyList(entry.marks);
  }

  // The marks the page counts and lists.
  var kMarks = ['new-failure', 'still-failing', 'fixed', 'flaky', 'new', 'slower'];

  // The history's methods by mark, in the history's order, over every
  // module: what the overview and the failures view count and list. Both
  // take them from here, so that they give one number for one thing; the
  // flaky methods include those that pass now, which the failures view
  // does not list.
  function markedMethods() {
    if (runMarks === null) {
      runMarks = nameMap();
      kMarks.forEach(function (mark) {
        runMarks[mark] = [];
      });
      runHistory.methods.forEach(function (entry) {
        marksOf(entry).forEach(function (mark) {
          if (own(runMarks, mark)) {
            runMarks[mark].push(entry);
          }
        });
      });
    }
    return runMarks;
  }

  function isNewFailure(f) {
    return marksOf(failureHistory(f)).indexOf('new-failure') !== -1;
  }

  var kRunTime = /^(\d{4}-\d\d-\d\d)T(\d\d:\d\d):\d\dZ$/;

  // "2026-12-17 23:04 UTC" from the history's "2026-12-17T23:04:05Z".
  function runTime(time) {
    var match = kRunTime.exec(String(time));
    return match === null ? (present(time) ? String(time) : '') : match[1] + ' ' + match[2] + ' UTC';
  }

  // A run as the page names it: its label, or else its time.
  function runName(run, i) {
    if (present(run.label)) {
      return String(run.label);
    }
    return present(run.time) ? runTime(run.time) : 'run ' + (i + 1);
  }

  // The run where a failing streak began, by its label or else its time.
  function sinceName(entry) {
    if (present(entry.sinceLabel)) {
      return String(entry.sinceLabel);
    }
    if (present(entry.sinceTime)) {
      return runTime(entry.sinceTime);
    }
    var run = runHistory.runs[number(entry.since)];
    return run === undefined ? 'before these runs' : runName(run, number(entry.since));
  }

  var kOutcomeNames = { P: 'passed', F: 'failed', S: 'skipped', '-': 'absent' };

  // A method the history does not list had its current outcome in every run.
  function currentOutcomes(md) {
    var ch = md.success === true ? 'P' : md.success === false ? 'F' : 'S';
    return new Array(runHistory.runs.length + 1).join(ch);
  }

  // One cell per run, oldest first, each titled with its run and outcome.
  function outcomeStrip(outcomes) {
    var text = String(outcomes);
    var tally = {};
    var cells = runHistory.runs.map(function (run, i) {
      var outcome = kOutcomeNames[text.charAt(i)] || 'absent';
      tally[outcome] = (tally[outcome] || 0) + 1;
      return '<span class="run-cell run-' + outcome + '" title="' + escapeHtml(runName(run, i) + ': ' + outcome) + '"></span>';
    });
    var label = ['passed', 'failed', 'skipped', 'absent'].filter(function (outcome) {
      return tally[outcome] > 0;
    }).map(function (outcome) {
      return tally[outcome] + ' ' + outcome;
    });
    return '<span class="history-strip" role="img" aria-label="' +
      escapeHtml('Last ' + plural(cells.length, 'run', 'runs') + ': ' + label.join(', ')) + '">' +
      cells.join('') + '</span>';
  }

  // The marks of a method's history entry, each a short word with its
  // reason as the title.
  function historyMarks(entry) {
    var marks = marksOf(entry);
    var shown = [];
    if (marks.indexOf('new-failure') !== -1) {
      shown.push(['new-failure', 'new', 'Failed now, passed in the run before']);
    }
    if (marks.indexOf('still-failing') !== -1) {
      shown.push(['still-failing', 'failing since ' + sinceName(entry),
        'Failed in every run with an outcome since ' + sinceName(entry) +
        (present(entry.sinceTime) && present(entry.sinceLabel) ? ' (' + runTime(entry.sinceTime) + ')' : '')]);
    }
    if (marks.indexOf('fixed') !== -1) {
      shown.push(['fixed', 'fixed', 'Passed now, failed in the run before']);
    }
    if (marks.indexOf('flaky') !== -1) {
      shown.push(['flaky', 'flaky', 'Passed and failed in turn over these runs, or passed on a rerun']);
    }
    if (marks.indexOf('new') !== -1) {
      shown.push(['new', 'new test', 'In none of the earlier runs']);
    }
    if (marks.indexOf('slower') !== -1) {
      shown.push(['slower', 'slower', slowerText(entry)]);
    }
    return shown.map(function (mark) {
      return '<span class="history-mark mark-' + mark[0] + '" title="' + escapeHtml(mark[2]) + '">' +
        escapeHtml(mark[1]) + '</span>';
    }).join('');
  }

  function slowerText(entry) {
    return formatDuration(number(entry.durationMs)) + ' against a median of ' + formatDuration(number(entry.medianMs));
  }

  // The failures view's switch between the report's order and new failures
  // first, after the run's counts of new, still failing and flaky methods,
  // the overview's; nothing without a history.
  function failuresOrderControl() {
    if (runHistory === null) {
      return '';
    }
    var marked = markedMethods();
    var on = view.order === 'new';
    return '<p class="failures-order"><span class="failures-marks">' + marked['new-failure'].length + ' new \u00B7 ' +
      marked['still-failing'].length + ' failing before \u00B7 ' + marked.flaky.length + ' flaky</span>' +
      '<button type="button" id="new-first" aria-pressed="' + on + '"' + (on ? ' class="active"' : '') + '>' +
      'New failures first</button></p>';
  }

  // Methods that each of the overview's history lists shows.
  var kHistoryList = 10;
  // Chart geometry in pixels: the plot's height below a margin for the top
  // number, a slot per run sized so that a few runs still make a chart one
  // reads at a glance and thirty still fit beside the sidebar, each bar a
  // share of its slot, room on the left for the numbers and the axis title,
  // and below for the slanted run names and the axis title.
  var kChartTop = 12;
  var kChartHeight = 200;
  var kChartWidth = 720;
  var kMinSlot = 24;
  var kMaxSlot = 64;
  var kBarShare = 0.6;
  var kAxisWidth = 76;
  var kLabelRoom = 78;
  var kAxisTitleRoom = 20;
  var kLabelChars = 14;

  // A run's counts for the chart: of the module on show, or of all where the
  // page shows the combined index; null where that module was not in the
  // run.
  function runCounts(run) {
    if (defaultModule) {
      return { passed: number(run.passed), failed: number(run.failed), skipped: number(run.skipped) };
    }
    var counts = lookup(run.modules, view.module);
    if (!Array.isArray(counts)) {
      return null;
    }
    return { passed: number(counts[0]), failed: number(counts[1]), skipped: number(counts[2]) };
  }

  // A run's name under its bar: a label cut to fit, or the time without
  // the year and the zone, which the bar's title gives.
  function chartName(run, i) {
    if (!present(run.label)) {
      var match = kRunTime.exec(String(run.time));
      return match === null ? runName(run, i) : match[1].slice(5) + ' ' + match[2];
    }
    var name = String(run.label);
    return name.length > kLabelChars ? name.slice(0, kLabelChars - 1) + '\u2026' : name;
  }

  // The legend of the chart's colours, in the order the bars stack them.
  var kChartLegend = '<ul class="chart-legend">' + ['passed', 'failed', 'skipped'].map(function (key) {
    return '<li class="legend-' + key + '"><span class="legend-swatch"></span>' + key + '</li>';
  }).join('') + '</ul>';

  // Stacked bars of passed, failed and skipped per run, oldest on the left,
  // each with its numbers as its title, on axes titled with what they count:
  // methods up, runs along.
  function trendChart() {
    var runs = runHistory.runs;
    var counts = runs.map(runCounts);
    var most = counts.reduce(function (m, c) {
      return c === null ? m : Math.max(m, c.passed + c.failed + c.skipped);
    }, 0);
    var slot = Math.max(kMinSlot, Math.min(kMaxSlot, Math.floor(kChartWidth / runs.length)));
    var barWidth = Math.round(slot * kBarShare);
    var width = kAxisWidth + runs.length * slot;
    var base = kChartTop + kChartHeight;
    var height = base + kLabelRoom + kAxisTitleRoom;
    var svg = [
      '<svg class="history-chart" width="', width, '" height="', height,
      '" viewBox="0 0 ', width, ' ', height, '">',
      '<text class="chart-axis-title" x="14" y="', kChartTop + kChartHeight / 2, '" text-anchor="middle" transform="rotate(-90 14 ',
      kChartTop + kChartHeight / 2, ')">methods</text>',
      '<text class="chart-axis-title" x="', kAxisWidth + runs.length * slot / 2, '" y="', height - 6,
      '" text-anchor="middle">runs</text>'
    ];
    // The numbers at the base, the top and, where it is a whole number, half way.
    var ticks = most === 0 ? [0] : [0, most];
    if (most >= 4 && most % 2 === 0) {
      ticks.splice(1, 0, most / 2);
    }
    ticks.forEach(function (n) {
      var y = base - (most === 0 ? 0 : n / most * kChartHeight);
      svg.push('<text class="chart-axis" x="', kAxisWidth - 8, '" y="', y + 4, '" text-anchor="end">', n, '</text>');
      if (n > 0) {
        svg.push('<line class="chart-grid" x1="', kAxisWidth, '" y1="', y + 0.5, '" x2="', width, '" y2="', y + 0.5, '"/>');
      }
    });
    svg.push('<line class="chart-base" x1="', kAxisWidth, '" y1="', base + 0.5, '" x2="', width, '" y2="', base + 0.5, '"/>');
    runs.forEach(function (run, i) {
      var c = counts[i];
      var name = runName(run, i);
      var when = present(run.label) && present(run.time) ? ' (' + runTime(run.time) + ')' : '';
      var title = name + when + ': ' + (c === null ? 'module not in this run' :
        c.passed + ' passed, ' + c.failed + ' failed, ' + c.skipped + ' skipped');
      var x = kAxisWidth + i * slot + (slot - barWidth) / 2;
      svg.push('<g class="run-bar', i === runs.length - 1 ? ' current' : '', '" role="img" aria-label="',
        escapeHtml(title), '"><title>', escapeHtml(title), '</title>');
      // The whole slot answers the pointer, so that short bars show their title too.
      svg.push('<rect class="chart-slot" x="', x, '" y="', kChartTop, '" width="', barWidth, '" height="', kChartHeight, '"/>');
      var y = base;
      if (c !== null && most > 0) {
        ['passed', 'failed', 'skipped'].forEach(function (key) {
          if (c[key] > 0) {
            var h = Math.max(1, Math.round(c[key] / most * kChartHeight * 10) / 10);
            y -= h;
            svg.push('<rect class="chart-', key, '" x="', x, '" y="', y, '" width="', barWidth, '" height="', h, '"/>');
          }
        });
      }
      var lx = x + barWidth / 2 + 4;
      var ly = base + 14;
      svg.push('</g><text class="run-label', i === runs.length - 1 ? ' current' : '', '" x="', lx, '" y="', ly,
        '" text-anchor="end" transform="rotate(-40 ', lx, ' ', ly, ')">', escapeHtml(chartName(run, i)), '</text>');
    });
    svg.push('</svg>');
    return kChartLegend + svg.join('');
  }

  var kCountNames = [
    ['new-failure', 'newFailures', 'new failure', 'new failures'],
    ['still-failing', 'stillFailing', 'still failing', 'still failing'],
    ['fixed', 'fixed', 'fixed', 'fixed'],
    ['flaky', 'flaky', 'flaky', 'flaky'],
    ['slower', 'slower', 'slower', 'slower'],
    ['new', 'new', 'new test', 'new tests']
  ];

  function historyCounts() {
    var marked = markedMethods();
    var parts = kCountNames.filter(function (c) {
      return marked[c[0]].length > 0;
    }).map(function (c) {
      var n = marked[c[0]].length;
      return '<span class="count-' + c[1] + '">' + n + ' ' + (n === 1 ? c[2] : c[3]) + '</span>';
    });
    if (runHistory.removed > 0) {
      parts.push(plural(runHistory.removed, 'test', 'tests') + ' removed');
    }
    return '<p class="history-counts">' +
      (parts.length === 0 ? 'Nothing changed against the runs before.' : parts.join(' \u00B7 ')) + '</p>';
  }

  // Where a history entry's class and method are shown: their records in
  // the module's index, or nulls where the data lacks the class.
  function historyPlace(entry) {
    var registered = defaultModule ? '_default' : String(entry.module);
    var data = moduleIndex(registered);
    var cd = data === null ? null : lookup(data.classData, String(entry.class));
    if (cd === null && splitFirst !== null) {
      cd = splitRecord(registered, String(entry.class), redrawOverviewLater);
    }
    if (!isRecord(cd)) {
      return { cd: null, md: null, hash: null };
    }
    var entries = classHistory(registered, String(entry.class), cd);
    var md = methodsOf(cd).find(function (m) {
      return entries.get(m) === entry;
    }) || null;
    var hash = linkTo({
      module: viewModule(registered), pkg: cd.packageName, cls: cd.className, page: 'class', method: String(entry.method)
    });
    return { cd: cd, md: md, hash: hash };
  }

  function historyRow(entry, detail) {
    var place = historyPlace(entry);
    var name = escapeHtml(place.md === null ? entry.method : methodName(place.md));
    var hash = place.hash === null ? null : escapeHtml(place.hash);
    return '<tr' + (hash === null ? '' : ' data-open="' + hash + '"') + '>' +
      '<td>' + (hash === null ? name : '<a href="' + hash + '">' + name + '</a>') + '</td>' +
      '<td>' + escapeHtml(place.cd === null ? entry.class : className(place.cd)) +
      (place.cd === null ? '' : ' <span class="overview-package">' + packageName(place.cd.packageName) + '</span>') + '</td>' +
      (moduleNames.length > 1 ? '<td>' + escapeHtml(entry.module) + '</td>' : '') +
      '<td class="history-detail">' + detail + '</td></tr>';
  }

  // A short list of the methods with one mark under its heading row; more,
  // where there are, said as a number (and for new failures, a way to all
  // of them).
  function historyList(title, mark, detail) {
    var entries = markedMethods()[mark].slice();
    if (mark === 'slower') {
      entries.sort(function (a, b) {
        return (number(b.durationMs) - number(b.medianMs)) - (number(a.durationMs) - number(a.medianMs));
      });
    }
    if (entries.length === 0) {
      return '';
    }
    var columns = moduleNames.length > 1 ? 4 : 3;
    var html = ['<tr class="history-group history-', mark, '"><th colspan="', columns, '">', escapeHtml(title),
      ' <span class="history-count">', entries.length, '</span></th></tr>',
      entries.slice(0, kHistoryList).map(function (entry) {
        return historyRow(entry, detail(entry));
      }).join('')];
    if (entries.length > kHistoryList) {
      html.push('<tr class="history-more"><td colspan="', columns, '">and ', entries.length - kHistoryList, ' more',
        mark === 'new-failure' ? ' \u00B7 <a href="' +
          escapeHtml(linkTo({ pkg: null, cls: null, page: 'failures', order: 'new' })) + '">all new failures first \u2192</a>' : '',
        '</td></tr>');
    }
    return html.join('');
  }

  function stripOf(entry) {
    return outcomeStrip(entry.outcomes);
  }

  // The overview's part on the recent runs: the trend, what changed, and
  // the methods that newly failed, got fixed, flip, or got slower.
  function historyOverview() {
    var runs = runHistory.runs.length;
    var heading = 'Last ' + plural(runs, 'run', 'runs') +
      (!defaultModule && moduleNames.length > 1 ? ' of ' + view.module : '');
    var html = [
      '<div id="history-overview">',
      '<h3>', escapeHtml(heading), '</h3>',
      '<figure class="history-trend">', trendChart(), '</figure>',
      historyCounts()
    ];
    var lists = [
      historyList('New failures', 'new-failure', stripOf),
      historyList('Fixed', 'fixed', stripOf),
      historyList('Flaky', 'flaky', stripOf),
      historyList('Slower', 'slower', function (entry) {
        return '<span class="duration">' + escapeHtml(slowerText(entry)) + '</span>';
      })
    ].join('');
    if (lists !== '') {
      html.push('<table class="history-lists"><tbody>', lists, '</tbody></table>');
    }
    html.push('</div>');
    return html.join('');
  }

  // history.jsonp comes by its own script, which a report without a history
  // lacks; the failed load then leaves no trace on the page.
  function loadHistory() {
    var script = document.createElement('script');
    script.src = 'history.jsonp';
    script.onerror = function () {
      script.parentNode.removeChild(script);
    };
    document.body.appendChild(script);
  }

  // ---- Details panel ----

  // The method heading that precedes the block within its parent names the
  // method the block belongs to.
  function owningMethod(block) {
    for (var el = block.previousElementSibling; el !== null; el = el.previousElementSibling) {
      if (el.classList.contains('method-heading')) {
        var strong = el.querySelector('strong');
        return strong !== null ? strong.textContent : '';
      }
    }
    return '';
  }

  function showBlock(block) {
    var detail = block.querySelector('.extractable-text');
    if (detail === null) {
      return;
    }
    showInModal(detail.innerHTML, detail.getAttribute('extractable-text-title') || '', owningMethod(block));
  }

  function showInModal(html, title, methodName) {
    var slot;
    if (title.indexOf('Class Setup Data') !== -1) {
      slot = slotClass;
    } else if (title.indexOf('Method Setup Data') !== -1) {
      if (_shownOtherMethod !== '' && _shownOtherMethod !== methodName) {
        closeSlot(slotOther);
      }
      _shownMethod = methodName;
      slot = slotMethod;
    } else {
      if (_shownMethod !== '' && _shownMethod !== methodName) {
        closeSlot(slotMethod);
      }
      _shownOtherMethod = methodName;
      slot = slotOther;
    }
    slot.body.innerHTML = html;
    slot.title.textContent = title;
    slot.close.onclick = function () {
      closeSlot(slot);
    };
    slot.el.classList.remove('empty');
    modal.classList.remove('dormant');
    content.classList.add('modal-active');
  }

  function hidePanel() {
    modal.classList.add('dormant');
    content.classList.remove('modal-active');
  }

  function closeSlot(slot) {
    slot.body.innerHTML = '';
    slot.el.classList.add('empty');
    var anyOpen = slots.some(function (s) {
      return !s.el.classList.contains('empty');
    });
    if (!anyOpen) {
      hidePanel();
    }
  }

  function clearModalSlots() {
    slots.forEach(function (slot) {
      slot.body.innerHTML = '';
      slot.el.classList.add('empty');
    });
    hidePanel();
  }

  // ---- Sidebar ----

  function onResizeStart(event) {
    isResizing = true;
    resizeHandle.classList.add('active');
    event.preventDefault();
  }

  function onResizeMove(event) {
    if (!isResizing) {
      return;
    }
    lastSidebarWidth = Math.min(600, Math.max(80, event.clientX)) + 'px';
    sidebar.style.width = lastSidebarWidth;
    sidebar.classList.remove('collapsed');
    sidebarToggle.textContent = kCollapseGlyph;
  }

  function onResizeEnd() {
    isResizing = false;
    resizeHandle.classList.remove('active');
  }

  function toggleSidebar() {
    if (sidebar.classList.contains('collapsed')) {
      sidebar.classList.remove('collapsed');
      sidebar.style.width = lastSidebarWidth;
      sidebarToggle.textContent = kCollapseGlyph;
      return;
    }
    lastSidebarWidth = sidebar.style.width || '280px';
    sidebar.style.width = '';
    sidebar.classList.add('collapsed');
    sidebarToggle.textContent = kExpandGlyph;
  }

  // ---- Search and status filter ----

  function currentIndex() {
    return moduleIndex(registryName(view.module));
  }

  // Lower-case texts of a report index that the search looks in: package
  // names, each package's class names with display names, and, made only
  // when a search needs them, each class's method names.
  function searchTexts(data) {
    var cached = searchCache.get(data);
    if (cached === undefined) {
      cached = { packages: nameMap(), classes: nameMap(), methods: null, last: null };
      data.packages.forEach(function (pkg) {
        var idx = lookup(data.indexData, pkg);
        cached.packages[pkg] = String(pkg).toLowerCase();
        cached.classes[pkg] = (idx === null ? [] : orEmptyList(idx.classes)).map(function (cls) {
          return (String(cls.name) + '\n' + String(cls.displayName)).toLowerCase();
        });
      });
      searchCache.set(data, cached);
    }
    return cached;
  }

  // The split layout's method names come in a file of their own per
  // module, [package][class] lists of {n: methodName, d: displayName}:
  // null while it is not there, with the search drawn again once its load ends.
  function splitMethodTexts(data, texts) {
    var key = splitNumbers[data.name] + '.methods.0';
    if (searchNeeds(key) === 'loading') {
      return null;
    }
    var names = splitData(key);
    var byPackage = names === null ? [] : orEmptyList(names.methods);
    texts.methods = nameMap();
    data.packages.forEach(function (pkg, p) {
      var classes = orEmptyList(byPackage[p]);
      var idx = lookup(data.indexData, pkg);
      texts.methods[pkg] = (idx === null ? [] : orEmptyList(idx.classes)).map(function (cls, c) {
        return orEmptyList(classes[c]).filter(isRecord).map(function (md) {
          return String(md.n) + '\n' + String(md.d);
        }).join('\n').toLowerCase();
      });
    });
    return texts.methods;
  }

  // Whether the split file of key is there for the search, as needSplit
  // tells; while it loads, the search on show is drawn again once the load
  // ends, by one redraw however often it asks meanwhile.
  function searchNeeds(key) {
    if (searchWaits.has(key)) {
      return 'loading';
    }
    var state = needSplit([key], function () {
      searchWaits.delete(key);
      if (view.query !== '') {
        redrawSearch();
      }
    });
    if (state === 'loading') {
      searchWaits.add(key);
    }
    return state;
  }

  // The lists, the match count and the results again, for the search on show.
  function redrawSearch() {
    drawPackageList();
    drawClassList();
    showMatchCount();
    drawSearchResults();
  }

  function methodTexts(data, texts) {
    if (texts.methods === null && splitFirst !== null) {
      return splitMethodTexts(data, texts);
    }
    if (texts.methods === null) {
      texts.methods = nameMap();
      data.packages.forEach(function (pkg) {
        var idx = lookup(data.indexData, pkg);
        texts.methods[pkg] = (idx === null ? [] : orEmptyList(idx.classes)).map(function (cls) {
          return methodsOf(lookup(data.classData, pkg + '.' + cls.name)).map(function (md) {
            return String(md.methodName) + '\n' + String(md.displayName);
          }).join('\n').toLowerCase();
        });
      });
    }
    return texts.methods;
  }

  // What the search finds in a report index: packages to list, per package
  // which of its classes match, how many classes match, and whether they
  // were found by method name, which is tried only when no package or class
  // name matches. Null while there is no search.
  function searchResult(data) {
    var query = view.query.toLowerCase();
    if (query === '' || data === null) {
      return null;
    }
    var texts = searchTexts(data);
    if (texts.last !== null && texts.last.query === query) {
      return texts.last.result;
    }
    var result = match(data, query, texts.packages, texts.classes, true);
    if (result.count === 0) {
      var methods = methodTexts(data, texts);
      if (methods === null) {
        // Not cached: asked again once the method names are there.
        return { packages: nameMap(), classes: nameMap(), count: 0, byMethod: true, loading: true };
      }
      result = match(data, query, texts.packages, methods, false);
      result.byMethod = true;
    }
    texts.last = { query: query, result: result };
    return result;
  }

  function match(data, query, pkgTexts, classTexts, byName) {
    var result = { packages: nameMap(), classes: nameMap(), count: 0, byMethod: false };
    data.packages.forEach(function (pkg) {
      var pkgHit = byName && pkgTexts[pkg].indexOf(query) !== -1;
      var found = 0;
      result.classes[pkg] = classTexts[pkg].map(function (text) {
        var hit = pkgHit || text.indexOf(query) !== -1;
        found += hit ? 1 : 0;
        return hit;
      });
      result.packages[pkg] = pkgHit || found > 0;
      result.count += found;
    });
    return result;
  }

  function hasStatus(cls) {
    return view.status === '' || number(cls[view.status]) > 0;
  }

  function showMatchCount() {
    var found = searchResult(currentIndex());
    var text = '';
    if (found !== null && found.loading) {
      text = 'Loading\u2026';
    } else if (found !== null) {
      text = found.count === 0 ? 'No matches' :
        plural(found.count, 'match', 'matches') + (found.byMethod ? ' by method name' : '');
    }
    searchCount.textContent = text;
  }

  function markStatus(status) {
    var buttons = statusButtons.querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].classList.toggle('active', buttons[i].getAttribute('data-status') === status);
    }
  }

  // The classes the search finds in every module, grouped by module, each a
  // link to its class page.
  function drawSearchResults() {
    if (view.query === '') {
      searchResults.innerHTML = '';
      searchResults.classList.add('dormant');
      return;
    }
    var groups = [];
    var total = 0;
    var modulesFound = 0;
    // Some module's index or method names are still loading.
    var loading = false;
    moduleNames.forEach(function (name) {
      var data = moduleIndex(name);
      if ((data === null || data.partial) && splitFirst !== null) {
        loading = loading || searchNeeds(indexKey(name)) === 'loading';
        return;
      }
      var found = searchResult(data);
      loading = loading || found !== null && found.loading === true;
      if (found === null || found.count === 0) {
        return;
      }
      total += found.count;
      modulesFound++;
      var module = viewModule(name);
      var hits = [];
      for (var p = 0; p < data.packages.length && hits.length < kSearchHits; p++) {
        var pkg = data.packages[p];
        var idx = lookup(data.indexData, pkg);
        var classes = idx === null ? [] : orEmptyList(idx.classes);
        for (var i = 0; i < classes.length && hits.length < kSearchHits; i++) {
          if (found.classes[pkg][i]) {
            hits.push(searchHit(module, pkg, classes[i]));
          }
        }
      }
      var moduleLink = escapeHtml(linkTo({ module: module, pkg: null, cls: null, page: 'overview' }));
      groups.push('<div class="search-module', name === registryName(view.module) ? ' current' : '', '">',
        '<div class="search-module-head">',
        defaultModule ? '' : '<a href="' + moduleLink + '">' + escapeHtml(name) + '</a> ',
        '<span class="search-module-count">', plural(found.count, 'class', 'classes'),
        found.byMethod ? ' by method name' : '', '</span></div>',
        '<ul>', hits.join(''), '</ul>',
        found.count > hits.length ? '<div class="search-more">and ' + (found.count - hits.length) + ' more</div>' : '',
        '</div>');
    });
    searchResults.innerHTML = '<div class="search-results-head">' +
      (loading && total === 0 ? 'Loading\u2026' : total === 0 ? 'No class matches in any module' :
        plural(total, 'class matches', 'classes match') +
        (moduleNames.length > 1 ? ' in ' + plural(modulesFound, 'module', 'modules') : '')) +
      '</div>' + groups.join('');
    searchResults.classList.remove('dormant');
  }

  function searchHit(module, pkg, cls) {
    var hash = escapeHtml(linkTo({ module: module, pkg: pkg, cls: cls.name, page: 'class' }));
    return '<li' + entryClass(number(cls.failed) > 0, false) + '><a href="' + hash + '">' +
      escapeHtml(present(cls.displayName) ? cls.displayName : cls.name) + '</a> ' +
      '<span class="search-package">' + packageName(pkg) + '</span></li>';
  }

  function onSearchInput() {
    var before = view.query;
    draw(Object.assign({}, view, { query: search.value }),
      { hash: before !== '' && search.value !== '' ? 'replace' : 'push' });
  }

  function clearSearch() {
    if (view.query !== '') {
      search.value = '';
      onSearchInput();
    }
  }

  // ---- Failure lines and causes ----

  // One rule with the summary (src/report/failure_cause.h), character for
  // character, so that a line and a grouping read the same in a terminal
  // and on the page; tests/summary/testdata/failure_causes.json holds the
  // cases both sides pass. Only ASCII counts as letters, digits and space.
  var kLineSpace = ' \t\r\v\f';
  var kOutcomeWords = ['fail', 'failed', 'failure', 'error', 'errored', 'rerun failure', 'rerun error', 'assert',
    'panic', 'panicked', 'test panicked'];
  var kGoFramingPrefixes = ['=== RUN ', '=== PAUSE ', '=== CONT ', '=== NAME ', '--- FAIL: ', '--- SKIP: ', '--- PASS: '];
  // Units of a duration, the longer ones first so that the longest that
  // stands there is taken.
  var kDurationUnits = ['min', 'sec', 'ns', 'us', 'ms', 's', 'm', 'h'];

  function trimLine(text) {
    var start = 0;
    var end = text.length;
    while (start < end && kLineSpace.indexOf(text[start]) !== -1) {
      start++;
    }
    while (end > start && kLineSpace.indexOf(text[end - 1]) !== -1) {
      end--;
    }
    return text.slice(start, end);
  }

  function asciiLower(text) {
    return text.replace(/[A-Z]/g, function (c) {
      return c.toLowerCase();
    });
  }

  function isDigit(c) {
    return c >= '0' && c <= '9';
  }

  function skipDigits(w, i) {
    while (i < w.length && isDigit(w[i])) {
      i++;
    }
    return i;
  }

  // TAP's line for a failed test: "not ok", "not ok 3" or "not ok 3 - name",
  // which repeats the outcome and names the test.
  function tapNotOk(part) {
    if (asciiLower(part.slice(0, 6)) !== 'not ok') {
      return false;
    }
    var rest = part.slice(6);
    if (rest === '') {
      return true;
    }
    if (rest[0] !== ' ') {
      return false;
    }
    var digits = skipDigits(rest, 1);
    return digits > 1 && (digits === rest.length || rest[digits] === ' ');
  }

  function isOutcomeWordOfLine(word) {
    word = trimLine(word);
    if (tapNotOk(word)) {
      return true;
    }
    word = asciiLower(word.replace(/[.!]+$/, ''));
    return word === '' || kOutcomeWords.indexOf(word) !== -1;
  }

  // Each part between its colons is empty or an outcome word.
  function lineOnlyOutcome(line) {
    return line.split(':').every(isOutcomeWordOfLine);
  }

  function goFramingLine(line) {
    return kGoFramingPrefixes.some(function (prefix) {
      return line.indexOf(prefix) === 0;
    });
  }

  // What Go's t.Error and t.Fatal write: "cart_test.go:25: got 12".
  function goTestFileLine(line) {
    var at = line.indexOf('_test.go:');
    if (at <= 0 || /[ \t:]/.test(line.slice(0, at))) {
      return false;
    }
    var digits = at + '_test.go:'.length;
    var end = skipDigits(line, digits);
    return end > digits && line.slice(end, end + 2) === ': ';
  }

  function isAlnumByte(c) {
    return /^[0-9A-Za-z]$/.test(c);
  }

  // A file name with an extension at the end of name: "Main.hs", "src/a_test.go".
  function isFileName(name) {
    name = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
    var dot = name.lastIndexOf('.');
    if (dot <= 0 || dot + 1 === name.length) {
      return false;
    }
    var extension = name.slice(dot + 1);
    return /^[0-9A-Za-z]+$/.test(extension) && !/^[0-9]+$/.test(extension);
  }

  // A file name and one or two line and column numbers: "Main.hs:17", "src/lib.rs:42:9".
  function isSourceLocation(token) {
    for (var numbers = 0; numbers < 2; numbers++) {
      var colon = token.lastIndexOf(':');
      if (colon === -1 || !/^[0-9]+$/.test(token.slice(colon + 1))) {
        return false;
      }
      token = token.slice(0, colon);
      if (isFileName(token)) {
        return true;
      }
    }
    return false;
  }

  function lastWord(line) {
    var space = Math.max(line.lastIndexOf(' '), line.lastIndexOf('\t'));
    return line.slice(space + 1);
  }

  // Only where the failure stands, "Main.hs:17" or "shapes_test.go:26:".
  function onlyLocation(line) {
    if (line[line.length - 1] === ':') {
      line = line.slice(0, -1);
    }
    return !/[ \t]/.test(line) && isSourceLocation(line);
  }

  // The bare label "Message:", or other words ending in a source location
  // and a colon ("thread 'main' panicked at src/lib.rs:5:1:"): the message
  // follows.
  function announcesMessage(line) {
    if (line[line.length - 1] !== ':') {
      return false;
    }
    line = line.slice(0, -1);
    if (asciiLower(line) === 'message') {
      return true;
    }
    var location = lastWord(line);
    return location.length < line.length && isSourceLocation(location);
  }

  // "check.test:3:10: error: expected string not found" from its location
  // on, where the message says more than the outcome; '' for another line.
  function locatedError(line) {
    var kError = ': error: ';
    for (var at = line.indexOf(kError); at !== -1; at = line.indexOf(kError, at + 1)) {
      var location = lastWord(line.slice(0, at));
      if (isSourceLocation(location) && !lineOnlyOutcome(line.slice(at + kError.length))) {
        return line.slice(at - location.length);
      }
    }
    return '';
  }

  // No letter or digit: "---", "...", a rule of dashes.
  function noWords(line) {
    for (var i = 0; i < line.length; i++) {
      if (isAlnumByte(line[i]) || line.charCodeAt(i) >= 0x80) {
        return false;
      }
    }
    return true;
  }

  // The value of a line "key: value", trimmed; null for another key.
  function valueOf(line, key) {
    return line.length > key.length && line[key.length] === ':' && line.slice(0, key.length) === key
      ? trimLine(line.slice(key.length + 1)) : null;
  }

  // The line that stands for a block of TAP's YAML, lines[from] on up to
  // its "...": the value of "message", else the first "found", "wanted",
  // "expected" or "actual" line, else the "details" line, else the error
  // the "stack" starts with; and the index after the block.
  function yamlBlockLine(lines, from) {
    var message = '';
    var compared = '';
    var details = '';
    var stack = '';
    var i = from;
    for (; i < lines.length; i++) {
      var line = trimLine(lines[i]);
      if (line === '...') {
        i++;
        break;
      }
      var value = valueOf(line, 'message');
      if (message === '' && value !== null) {
        message = value;
      }
      if (compared === '' && ['found', 'wanted', 'expected', 'actual'].some(function (key) {
        return valueOf(line, key) !== null;
      })) {
        compared = line;
      }
      if (details === '' && valueOf(line, 'details') !== null) {
        details = line;
      }
      value = valueOf(line, 'stack');
      if (stack === '' && value !== null) {
        stack = value;
      }
    }
    return { line: message || compared || details || stack, next: i };
  }

  // The assertion pytest marks with "E", without the mark; '' for another line.
  function pytestAssertion(line) {
    return line[0] === 'E' && (line[1] === ' ' || line[1] === '\t') ? trimLine(line.slice(1)) : '';
  }

  // The line of a failure text worth showing, trimmed; '' when there is
  // none, by the rule of FirstInformativeLine (src/summary/failure_cause.h):
  // a line of Go's test failures ("cart_test.go:25: got 12") or a located
  // diagnostic ("a.test:3:10: error: no match") wherever it stands; else the
  // first line pytest marks with "E", without the mark; else the line after
  // the first that announces the message ("Message:", "thread 'main'
  // panicked at src/lib.rs:5:1:"); else the first line that says more than
  // the outcome: not blank, not without letters or digits, not Go's "===
  // RUN" and "--- FAIL:" framing, not only a source location ("Main.hs:17:"),
  // not a line each of whose parts between colons is empty, an outcome word
  // ("Failed", "FAIL:", "failure: Failed", "failure: assert") or TAP's "not
  // ok", "not ok 3" or "not ok 3 - name"; a block of TAP's YAML ("---") there
  // stands as its message, found or wanted line.
  function informativeLine(text) {
    // A text may come as a list of lines, as failureLines takes it.
    var whole = Array.isArray(text) ? text.filter(present).join('\n') : text;
    var lines = present(whole) ? String(whole).split('\n') : [];
    var assertion = '';
    var announced = '';
    var first = '';
    var announcing = false;
    for (var i = 0; i < lines.length; i++) {
      var line = trimLine(lines[i]);
      if (goTestFileLine(line)) {
        return line;
      }
      var error = locatedError(line);
      if (error !== '') {
        return error;
      }
      if (first === '' && line === '---') {
        // A block without any of its keys is read as other lines are.
        var block = yamlBlockLine(lines, i + 1);
        first = block.line;
        if (first !== '') {
          i = block.next - 1;
        }
        continue;
      }
      if (assertion === '') {
        assertion = pytestAssertion(line);
      }
      var announces = announcesMessage(line);
      var says = !lineOnlyOutcome(line) && !goFramingLine(line) && !onlyLocation(line) && !noWords(line) &&
        asciiLower(line) !== 'message:';
      if (says && announcing && announced === '') {
        announced = line;
      }
      if (says || announces) {
        announcing = announces;
      }
      if (first === '' && says) {
        first = line;
      }
    }
    return assertion || announced || first;
  }

  function isAlnum(c) {
    return c !== undefined && /^[0-9A-Za-z]$/.test(c);
  }

  function isWordChar(c) {
    return c !== undefined && /^[0-9A-Za-z_.-]$/.test(c);
  }

  function isHexDigit(c) {
    return /^[0-9A-Fa-f]$/.test(c);
  }

  function isQuote(c) {
    return c === '\'' || c === '"' || c === '`';
  }

  function endsPath(c) {
    return kLineSpace.indexOf(c) !== -1 || isQuote(c) || '()[]{}<>,;:=|'.indexOf(c) !== -1;
  }

  // A separator, and either a start at the root, "." or "~", or a file name
  // with an extension at the end.
  function isPath(token) {
    var last = Math.max(token.lastIndexOf('/'), token.lastIndexOf('\\'));
    if (last === -1 || !/[0-9A-Za-z]/.test(token)) {
      return false;
    }
    return '/\\.~'.indexOf(token[0]) !== -1 || token.indexOf('.', last) !== -1;
  }

  // "111", "-2", "0.25", "1.2.3".
  function isNumber(w) {
    var i = w[0] === '-' ? 1 : 0;
    for (;;) {
      var end = skipDigits(w, i);
      if (end === i) {
        return false;
      }
      if (end === w.length) {
        return true;
      }
      if (w[end] !== '.') {
        return false;
      }
      i = end + 1;
    }
  }

  // "50ms", "1.5s", "2m30s".
  function isDuration(w) {
    var i = 0;
    while (i < w.length) {
      var end = skipDigits(w, i);
      if (end === i) {
        return false;
      }
      if (w[end] === '.') {
        var fraction = skipDigits(w, end + 1);
        if (fraction === end + 1) {
          return false;
        }
        end = fraction;
      }
      var unit = kDurationUnits.find(function (u) {
        return w.slice(end, end + u.length) === u;
      });
      if (unit === undefined) {
        return false;
      }
      i = end + unit.length;
    }
    return w !== '';
  }

  function isHex(w) {
    if (w.length > 2 && w[0] === '0' && (w[1] === 'x' || w[1] === 'X')) {
      return w.slice(2).split('').every(isHexDigit);
    }
    var digits = 0;
    var decimal = false;
    for (var i = 0; i < w.length; i++) {
      if (w[i] === '-') {
        continue;
      }
      if (!isHexDigit(w[i])) {
        return false;
      }
      digits++;
      decimal = decimal || isDigit(w[i]);
    }
    return digits >= 8 && decimal;
  }

  function wordMark(w) {
    if (isNumber(w)) {
      return '<n>';
    }
    if (isDuration(w)) {
      return '<dur>';
    }
    if (isHex(w)) {
      return '<hex>';
    }
    return w.length > 3 && asciiLower(w).indexOf('tmp') !== -1 ? '<tmp>' : w;
  }

  // The cause of a failure whose informative line is line: the line with
  // what varies between occurrences set aside as marks: quoted values
  // ("<str>"), paths ("<path>"), numbers ("<n>"), durations ("<dur>"),
  // hexadecimal addresses and hashes ("<hex>") and temporary names
  // ("<tmp>"); src/report/failure_cause.h says each exactly.
  function failureCause(line) {
    var out = [];
    var i = 0;
    while (i < line.length) {
      var c = line[i];
      if (isQuote(c) && !isAlnum(line[i - 1])) {
        var close = line.indexOf(c, i + 1);
        if (close !== -1) {
          out.push('<str>');
          i = close + 1;
          continue;
        }
      }
      if (isWordChar(line[i - 1])) {
        out.push(c);
        i++;
        continue;
      }
      var end = i;
      while (end < line.length && !endsPath(line[end])) {
        end++;
      }
      var token = line.slice(i, end).replace(/\.+$/, '');
      if (isPath(token)) {
        out.push('<path>');
        i += token.length;
        continue;
      }
      end = i;
      while (end < line.length && isWordChar(line[end])) {
        end++;
      }
      while (end > i && (line[end - 1] === '.' || line[end - 1] === '-')) {
        end--;
      }
      if (end === i) {
        out.push(c);
        i++;
        continue;
      }
      out.push(wordMark(line.slice(i, end)));
      i = end;
    }
    return out.join('');
  }

  // ---- Failures ----

  // Every failed method of every module, in module, package, class and
  // method order, each with its place in that order.
  function collectFailures() {
    if (failures !== null) {
      return failures;
    }
    if (splitFirst !== null) {
      failures = splitFailures();
      return failures;
    }
    failures = [];
    moduleNames.forEach(function (module, mi) {
      var data = moduleIndex(module);
      data.packages.forEach(function (pkg, pi) {
        var idx = lookup(data.indexData, pkg);
        orEmptyList(idx === null ? null : idx.classes).forEach(function (cls, ci) {
          var cd = lookup(data.classData, pkg + '.' + cls.name);
          methodsOf(cd).forEach(function (md, mm) {
            if (md.success === false) {
              failures.push({ module: module, pkg: pkg, cls: cls.name, cd: cd, md: md, order: [mi, pi, ci, mm] });
            }
          });
        });
      });
    });
    return failures;
  }

  // The failures that the search leaves: those whose package, class or
  // method name holds the search text.
  function matchingFailures() {
    var query = view.query.toLowerCase();
    var list = collectFailures();
    if (query === '') {
      return list;
    }
    return list.filter(function (f) {
      return [f.pkg, f.cls, f.cd.displayName, f.md.methodName, f.md.displayName].some(function (text) {
        return present(text) && String(text).toLowerCase().indexOf(query) !== -1;
      });
    });
  }

  // The number of failed methods of all modules; the package totals give it
  // without reading every class.
  function showFailureCount() {
    var n = moduleNames.reduce(function (sum, name) {
      return sum + moduleFailed(name);
    }, 0);
    failuresButton.textContent = n + ' failed';
    failuresButton.classList.toggle('has-failures', n > 0);
  }

  function failureTarget(f) {
    return { module: viewModule(f.module), pkg: f.pkg, cls: f.cls, page: 'class', method: f.md.methodName };
  }

  // The lines a failure entry shows, and whether they are the method's
  // output: a runner that gives no failure text (CTest) leaves the why in
  // what the test printed.
  function failureEntryLines(md) {
    var lines = failureLines(md.exceptionText);
    if (lines.length > 0) {
      return { lines: lines, output: false };
    }
    var output = [];
    orEmptyList(md.labels).forEach(function (label) {
      if (isRecord(label) && (label.type === 'STDOUT' || label.type === 'STDERR')) {
        output.push(label.text);
        output = output.concat(orEmptyList(label.details));
      }
    });
    return { lines: failureLines(output), output: true };
  }

  // The entry of failure f, the i-th listed; its link keeps the filters
  // of linkView, the view the list was made for.
  function failureEntry(f, i, linkView) {
    var shown = failureEntryLines(f.md);
    var lines = shown.lines;
    var html = [
      '<div class="failure"><a class="failure-link" data-failure="', i, '" href="',
      escapeHtml(hashOf(Object.assign({}, linkView, failureTarget(f)))), '">',
      '<span class="failure-method">', escapeHtml(methodName(f.md)), '</span>', durationTag(f.md),
      historyMarks(failureHistory(f)), '</a>'
    ];
    if (lines.length > 0) {
      html.push(shown.output ? '<pre class="failure-text failure-output" title="what the test printed">' :
        '<pre class="failure-text">', escapeHtml(lines.slice(0, kFailureLines).join('\n')), '</pre>');
    }
    if (lines.length > kFailureLines) {
      html.push('<button type="button" class="failure-more" data-failure="', i, '">show all ',
        lines.length, ' lines</button>');
    }
    html.push('</div>');
    return html.join('');
  }

  // Whether the failures stand new ones first: asked for, with a history.
  function listsNewFirst() {
    return runHistory !== null && view.order === 'new';
  }

  // The failures in the order the failures view lists them.
  function inListedOrder(list) {
    if (!listsNewFirst()) {
      return list;
    }
    return list.filter(isNewFailure).concat(list.filter(function (f) {
      return !isNewFailure(f);
    }));
  }

  function renderFailures() {
    if (splitFirst !== null && failures === null && !contentReady(failureKeys(), function () {
      drawContent();
      showCauseButton();
    })) {
      return;
    }
    var all = collectFailures();
    var list = matchingFailures();
    var newFirst = listsNewFirst();
    var newCount = runHistory === null ? 0 : list.filter(isNewFailure).length;
    list = inListedOrder(list);
    if (listsByCause()) {
      renderCauseGroups(all, list);
      return;
    }
    listedFailures = list;
    var several = moduleNames.length > 1;
    var linkView = view;
    var modulesSeen = new Set();
    list.forEach(function (f) {
      modulesSeen.add(f.module);
    });
    // An entry's markup is made when its chunk is drawn, not all of them
    // before the first is shown: most of a long list is never scrolled to
    // before the next drawing of the view. The headings before an entry
    // depend only on the one before it.
    var render = function (i) {
      var f = list[i];
      var html = [];
      var last = {};
      // Each part of the order starts its headings afresh.
      if (newFirst && newCount > 0 && (i === 0 || i === newCount)) {
        html.push(i < newCount ? '<h2 class="failure-section section-new">New failures' :
          '<h2 class="failure-section">Other failures', '</h2>');
      } else if (i > 0) {
        last = list[i - 1];
      }
      if (f.module !== last.module && several) {
        html.push('<h2 class="failure-module">', escapeHtml(f.module), '</h2>');
      }
      if (f.module !== last.module || f.pkg !== last.pkg) {
        html.push('<h3 class="failure-package">', packageName(f.pkg), '</h3>');
      }
      if (f.module !== last.module || f.pkg !== last.pkg || f.cls !== last.cls) {
        html.push('<div class="failure-class">', escapeHtml(className(f.cd)), '</div>');
      }
      html.push(failureEntry(f, i, linkView));
      return html.join('');
    };
    var places = list.map(function (f, i) {
      return i;
    });
    var summary;
    if (all.length === 0) {
      summary = 'No failures: no method failed.';
    } else if (view.query !== '') {
      summary = list.length + ' of ' + all.length + ' failed match the search';
    } else {
      summary = list.length + ' failed' + (several ? ' in ' + plural(modulesSeen.size, 'module', 'modules') : '');
    }
    setView('<h1 class="failures-title">Failures</h1><p class="failures-summary">' + escapeHtml(summary) +
      '</p>' + failuresOrderControl() + '<div class="failure-list"></div>');
    drawInParts(classView.querySelector('.failure-list'), places, render, { first: kFirstChunk });
  }

  // ---- Failures by cause ----

  // Whether the failures view stands one group per cause.
  function listsByCause() {
    return view.group === 'cause';
  }

  // The informative line of a failure and its cause: of the failure text,
  // else of what the test printed first, as the summary takes them.
  function causeOf(f) {
    var known = failureCauses.get(f.md);
    if (known === undefined) {
      var line = informativeLine(f.md.exceptionText);
      if (line === '') {
        var output = orEmptyList(f.md.labels).find(function (label) {
          return isRecord(label) && (label.type === 'STDOUT' || label.type === 'STDERR');
        });
        line = output === undefined ? '' : informativeLine(output.text);
      }
      known = { line: line, cause: line === '' ? '' : failureCause(line) };
      failureCauses.set(f.md, known);
    }
    return known;
  }

  // The failures of list by cause: groups of the line of their first
  // failure, the failures in list order and the number of their classes;
  // the largest first, of two alike the one that comes first in list.
  function groupByCause(list) {
    var byCause = new Map();
    var groups = [];
    list.forEach(function (f) {
      var known = causeOf(f);
      var group = byCause.get(known.cause);
      if (group === undefined) {
        group = { line: known.line, failures: [], classes: new Set() };
        byCause.set(known.cause, group);
        groups.push(group);
      }
      group.failures.push(f);
      group.classes.add(f.module + '\n' + f.pkg + '\n' + f.cls);
    });
    groups.sort(function (a, b) {
      return b.failures.length - a.failures.length;
    });
    return groups.map(function (group, index) {
      return { index: index, line: group.line, failures: group.failures, classes: group.classes.size };
    });
  }

  // The failures in the order the failures view shows them, so that n and p
  // follow it.
  function inShownOrder(list) {
    list = inListedOrder(list);
    return listsByCause() ? groupedFailures(groupByCause(list)) : list;
  }

  // The failures of the groups one group after the other; sets each
  // group's start, its first failure's place among them.
  function groupedFailures(groups) {
    var list = [];
    groups.forEach(function (group) {
      group.start = list.length;
      group.failures.forEach(function (f) {
        list.push(f);
      });
    });
    return list;
  }

  // The toolbar's switch between the failures view's grouping by module,
  // package and class and its grouping by cause: shown with that view
  // while there are failures to group.
  function showCauseButton() {
    var shown = view.page === 'failures' && failures !== null && failures.length > 0;
    causeButton.classList.toggle('dormant', !shown);
    causeButton.classList.toggle('active', listsByCause());
    causeButton.setAttribute('aria-pressed', String(listsByCause()));
  }

  function causeGroupHeading(group) {
    return '<div class="cause-group" data-cause="' + group.index + '">' +
      '<button type="button" class="cause-heading" aria-expanded="false">' +
      '<span class="cause-line">' + (group.line === '' ? 'No failure text' : escapeHtml(group.line)) + '</span>' +
      '<span class="cause-count">' + plural(group.failures.length, 'method', 'methods') + ' in ' +
      plural(group.classes, 'class', 'classes') + '</span></button><div class="cause-entries"></div></div>';
  }

  // The failures view grouped by cause: a heading per group, whose entries
  // are drawn when it is first opened.
  function renderCauseGroups(all, list) {
    var groups = groupByCause(list);
    causeGroupsShown = groups;
    listedFailures = groupedFailures(groups);
    var modulesSeen = new Set(list.map(function (f) {
      return f.module;
    }));
    var several = moduleNames.length > 1;
    var summary = view.query !== '' ? list.length + ' of ' + all.length + ' failed match the search' :
      list.length + ' failed' + (several ? ' in ' + plural(modulesSeen.size, 'module', 'modules') : '');
    summary += ' \u00B7 ' + plural(groups.length, 'cause', 'causes');
    setView('<h1 class="failures-title">Failures</h1><p class="failures-summary">' + escapeHtml(summary) +
      '</p>' + failuresOrderControl(list) + '<div class="failure-list by-cause"></div>');
    drawInParts(classView.querySelector('.failure-list'), groups, causeGroupHeading, { first: kFirstChunk });
  }

  // Opens or closes a cause's group; its entries, each under its class
  // where the class changes, are drawn the first time.
  function toggleCauseGroup(button) {
    var box = button.parentNode;
    var group = causeGroupsShown[Number(box.getAttribute('data-cause'))];
    if (group === undefined) {
      return;
    }
    var open = !box.classList.contains('open');
    var entries = box.querySelector('.cause-entries');
    if (open && entries.childElementCount === 0 && !jobs.has(entries)) {
      var at = group.start;
      var items = group.failures.map(function (f, i) {
        var before = group.failures[i - 1];
        var head = before === undefined || before.module !== f.module || before.pkg !== f.pkg || before.cls !== f.cls;
        return { f: f, at: at + i, head: head };
      });
      drawInParts(entries, items, causeEntry, { first: kFirstChunk });
    }
    box.classList.toggle('open', open);
    button.setAttribute('aria-expanded', String(open));
  }

  function causeEntry(item) {
    var f = item.f;
    var head = !item.head ? '' : '<div class="failure-class cause-class">' + escapeHtml(className(f.cd)) +
      '<span class="cause-where">' + (moduleNames.length > 1 ? escapeHtml(f.module) + ' \u00B7 ' : '') + packageName(f.pkg) +
      '</span></div>';
    return head + failureEntry(f, item.at, view);
  }

  function toggleFailureText(button) {
    var f = listedFailures[Number(button.getAttribute('data-failure'))];
    var block = button.parentNode.querySelector('.failure-text');
    if (f === undefined || block === null) {
      return;
    }
    var full = !button.parentNode.classList.contains('expanded');
    var lines = failureEntryLines(f.md).lines;
    block.textContent = (full ? lines : lines.slice(0, kFailureLines)).join('\n');
    button.parentNode.classList.toggle('expanded', full);
    button.textContent = full ? 'show fewer lines' : 'show all ' + lines.length + ' lines';
  }

  // Where the page stands in the order of failures: module, package, class
  // and method positions, -1 for what is not selected.
  function selectionOrder() {
    if (view.page === 'failures') {
      return [-1, -1, -1, -1];
    }
    var mi = moduleNames.indexOf(registryName(view.module));
    var pkg = selectedPkg();
    var pi = pkg === null ? -1 : packages.indexOf(pkg);
    var idx = pkg === null ? null : lookup(indexData, pkg);
    var cls = selectedCls();
    var ci = cls === null || idx === null ? -1 : orEmptyList(idx.classes).findIndex(function (entry) {
      return entry.name === cls;
    });
    var mm = -1;
    if (view.method !== null && ci !== -1) {
      mm = methodsOf(lookup(classData, pkg + '.' + cls)).findIndex(function (md) {
        return md.methodName === view.method;
      });
    }
    return [mi, pi, ci, mm];
  }

  function compareOrder(a, b) {
    for (var i = 0; i < a.length; i++) {
      if (a[i] !== b[i]) {
        return a[i] < b[i] ? -1 : 1;
      }
    }
    return 0;
  }

  // Opens the next (step 1) or previous (step -1) failure that the search
  // leaves, after the page's place, going round at either end: in the order
  // the failures view lists them, so new ones first where it shows them so.
  function stepFailure(step) {
    if (splitFirst !== null && failures === null) {
      var asked = view;
      if (needSplit(failureKeys(), function () {
        if (sameView(asked)) {
          stepFailure(step);
        }
      }) !== 'ready') {
        return;
      }
    }
    var list = inShownOrder(matchingFailures());
    if (list.length === 0) {
      return;
    }
    var here = selectionOrder();
    var target = null;
    if (listsNewFirst() || listsByCause()) {
      // That order is not the report's: step along the list from the failure on show.
      var at = view.page !== 'class' ? -1 : list.findIndex(function (f) {
        return viewModule(f.module) === view.module && f.pkg === view.pkg && f.cls === view.cls &&
          f.md.methodName === view.method;
      });
      target = at === -1 ? list[step > 0 ? 0 : list.length - 1] : list[(at + step + list.length) % list.length];
    } else if (step > 0) {
      target = list.find(function (f) {
        return compareOrder(f.order, here) > 0;
      }) || list[0];
    } else {
      for (var i = list.length - 1; i >= 0 && target === null; i--) {
        if (compareOrder(list[i].order, here) < 0) {
          target = list[i];
        }
      }
      target = target || list[list.length - 1];
    }
    navigate(failureTarget(target), { reveal: true });
  }

  // ---- Clicks and keys ----

  function toggleHelp() {
    help.classList.toggle('dormant');
  }

  function closeHelp() {
    help.classList.add('dormant');
  }

  // One listener for every click on the page's own controls and on the
  // blocks of the content view, routed by what was clicked; entries and
  // blocks drawn later need no wiring of their own.
  var kClickRoutes = [
    ['#tab-bar .tab', function (tab) {
      navigate({ module: tab.getAttribute('data-module'), pkg: null, cls: null, page: 'overview' }, { redraw: true });
    }],
    ['#package-list li[data-pkg]', function (entry) {
      navigate({ pkg: entry.getAttribute('data-pkg'), cls: null, page: 'package' }, { redraw: true });
    }],
    ['#class-list li[data-cls]', function (entry) {
      navigate({ pkg: listPkg, cls: entry.getAttribute('data-cls'), page: 'class' }, { redraw: true });
    }],
    ['#back-link', function (link, event) {
      event.preventDefault();
      if (view.page === 'class') {
        navigate({ cls: null, page: 'package' }, { redraw: true });
      } else {
        navigate({ pkg: null, cls: null, page: 'overview' }, { redraw: true });
      }
    }],
    ['#class-view a.failure-link', function (link, event) {
      var f = listedFailures[Number(link.getAttribute('data-failure'))];
      if (f !== undefined) {
        event.preventDefault();
        navigate(failureTarget(f), { reveal: true });
      }
    }],
    ['#class-view .failure-more', toggleFailureText],
    ['#class-view .cause-heading', toggleCauseGroup],
    ['#class-view figure, #class-view .sampleData, #class-view .error, #class-view .setupData', showBlock],
    ['#overview tr[data-open]', function (row, event) {
      // The link in the row follows itself.
      if (event.target.closest('a') === null) {
        window.location.hash = row.getAttribute('data-open');
      }
    }],
    ['#group-by-cause', function () {
      draw(Object.assign({}, view, { group: listsByCause() ? '' : 'cause' }), { hash: 'push' });
    }],
    ['#new-first', function () {
      draw(Object.assign({}, view, { order: view.order === 'new' ? '' : 'new' }), { hash: 'push' });
    }],
    ['#failures-button', function () {
      navigate({ pkg: null, cls: null, page: 'failures' }, { redraw: true });
    }],
    ['#status-filter button[data-status]', function (button) {
      var status = button.getAttribute('data-status');
      if (status !== view.status) {
        draw(Object.assign({}, view, { status: status }), { hash: 'push' });
      }
    }],
    ['#help-button', toggleHelp],
    ['#help-close', closeHelp],
    ['#sidebar-toggle', toggleSidebar],
    ['#modal-close, #modal-clear-all', hidePanel]
  ];

  function onClick(event) {
    if (!(event.target instanceof Element)) {
      return;
    }
    for (var i = 0; i < kClickRoutes.length; i++) {
      var el = event.target.closest(kClickRoutes[i][0]);
      if (el !== null) {
        kClickRoutes[i][1](el, event);
        return;
      }
    }
  }

  function typingIn(el) {
    return el !== null && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
  }

  function onKeyDown(event) {
    if (event.ctrlKey || event.metaKey || event.altKey || moduleNames === null) {
      return;
    }
    if (event.key === 'Escape') {
      if (!help.classList.contains('dormant')) {
        closeHelp();
      } else if (event.target === search && view.query !== '') {
        clearSearch();
      } else {
        search.blur();
        hidePanel();
      }
      return;
    }
    if (typingIn(event.target)) {
      return;
    }
    if (event.key === '/') {
      event.preventDefault();
      search.focus();
      search.select();
    } else if (event.key === 'n') {
      stepFailure(1);
    } else if (event.key === 'p') {
      stepFailure(-1);
    } else if (event.key === '?') {
      toggleHelp();
    }
  }

  // Places the toolbar, the key help, the search results and the overview
  // once there is data.
  function placeParts() {
    tabBar.parentNode.insertBefore(toolbar, tabBar.nextSibling);
    document.body.appendChild(help);
    content.insertBefore(searchResults, classView);
    content.insertBefore(overview, classView.nextSibling);
    showFailureCount();
  }

  // ---- Start-up ----

  // Tabs stand in the order of the module list, whatever order the data
  // scripts arrived in; a registration the list does not name comes last.
  function renderModules() {
    if (modulesRendered) {
      return;
    }
    modulesRendered = true;
    var listed = Array.isArray(window.ruvModuleNames) ? window.ruvModuleNames : [];
    moduleNames = [];
    listed.concat(Object.keys(modules)).forEach(function (name) {
      if (own(modules, name) && moduleNames.indexOf(name) === -1) {
        moduleNames.push(name);
      }
    });
    placeParts();
    if (moduleNames.length > 1) {
      renderTabBar();
    }
    draw(Object.assign({}, view, { module: moduleNames[0], page: 'overview' }), { hash: 'none' });
    loadFromHash();
  }

  function listedModuleCount() {
    var listed = Array.isArray(window.ruvModuleNames) ? window.ruvModuleNames : [];
    return listed.filter(function (name, i) {
      return listed.indexOf(name) === i;
    }).length;
  }

  document.addEventListener('click', onClick);
  resizeHandle.addEventListener('mousedown', onResizeStart);
  document.addEventListener('mousemove', onResizeMove);
  document.addEventListener('mouseup', onResizeEnd);
  window.addEventListener('hashchange', loadFromHash);
  search.addEventListener('input', onSearchInput);
  document.addEventListener('keydown', onKeyDown);
  content.addEventListener('scroll', onContentScroll, { passive: true });

  window.renderModules = renderModules;
  window.ruvHistory = receiveHistory;
  loadHistory();

  var listedCount = listedModuleCount();
  splitFirst = lookup(window.ruvSplitData, 'first');
  if (splitFirst !== null) {
    // The split layout: the first module's package list came with the first view.
    moduleNames = [];
    orEmptyList(splitFirst.modules).forEach(function (m, i) {
      splitNumbers[m.name] = i;
      moduleNames.push(m.name);
    });
    var first = isRecord(splitFirst.index) ? splitFirst.index : {};
    if (moduleNames.length > 0) {
      modules[moduleNames[0]] = {
        packages: orEmptyList(first.packages), indexData: dataMap(first.indexData), classData: nameMap(), partial: true
      };
    }
    modulesRendered = true;
    placeParts();
    if (moduleNames.length > 1) {
      renderTabBar();
    }
    draw(Object.assign({}, view, { module: moduleNames[0], page: 'overview' }), { hash: 'none' });
    loadFromHash();
  } else if (listedCount > 0 && Object.keys(modules).length === listedCount) {
    renderModules();
  } else if (listedCount > 0) {
    classView.innerHTML = '<p>Loading test results...</p>';
  } else if (packages.length > 0) {
    moduleNames = ['_default'];
    defaultModule = true;
    modules._default = { packages: packages, indexData: indexData, classData: classData };
    placeParts();
    draw(Object.assign({}, view, { page: 'overview' }), { hash: 'none' });
    loadFromHash();
  } else {
    classView.innerHTML = '';
    drawPackageList();
  }
})();
