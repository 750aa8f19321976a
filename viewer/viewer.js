(function () {
  'use strict';

  // The report index of the module on show: package names, package name to
  // PackageIndex, class key to per-class record.
  var packages = window.ruvPackages || [];
  var indexData = window.ruvIndexData || {};
  var classData = window.ruvClassData || {};
  // The page's module registry itself, so that later registrations show here.
  var modules = window.ruvModules || {};
  // Selected module, package and class name; null when none.
  var currentModule = null;
  var currentPkg = null;
  var currentCls = null;
  // Module names that tabs and the location hash may select; null before start-up.
  var moduleNames = null;
  // The hash that names what the page shows, set by each selection; null when
  // no hash names it. A hash change to this value has nothing left to do.
  var shownHash = null;
  // The package whose classes the class list shows, so that a click on an
  // entry opens that package's class even after the package lookup failed.
  var classListPkg = null;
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
  // The search text as typed and in lower case; empty when there is none.
  var query = '';
  var queryLower = '';
  // The status that the class list and the summary table are narrowed to:
  // empty for all, or 'failed', 'skipped', 'passed'.
  var statusFilter = '';
  // The failures view is on show.
  var failuresShown = false;
  // The method that a failure link or key brought into view; null when none.
  var currentMethod = null;
  // The package and class entries marked active, so that entries drawn in a
  // later chunk carry the mark too.
  var markedPkg = null;
  var markedCls = null;
  // The package summary on show (its PackageIndex record); null when the
  // content area shows something else.
  var shownSummary = null;
  // Every failed method of every module, in module, package, class and
  // method order; built when first needed.
  var failures = null;
  // Report index to its lower-case search texts, built at the first search.
  var searchIndexes = new WeakMap();
  // Container to the token of its drawing in progress; a new drawing of the
  // container, or its removal from the page, ends the old one.
  var drawJobs = new Map();
  // The methods of the class page still to draw: { header, parts, next },
  // or null when the page is complete.
  var pendingMethods = null;
  // The summary table's rows still to draw as the content area scrolls:
  // { tbody, rows, next }, or null when the table is complete.
  var pendingRows = null;
  // Ends the highlight of the method that was brought into view.
  var flashTimer = null;
  // Set when the page shows the combined report index without a module list,
  // whose hashes name no module.
  var defaultModule = false;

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
  // Entries drawn at once (more than a window holds), then per frame.
  var kFirstChunk = 200;
  var kChunk = 500;
  // Methods of a class page drawn at once, then per frame.
  var kFirstMethods = 100;
  // Status filter values, the first one for all classes.
  var kStatuses = ['', 'failed', 'skipped', 'passed'];
  var kFlashMs = 2000;
  var kToolbar =
    '<button id="failures-button" type="button" title="Show every failed method">0 failed</button>' +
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

  // Made by the script, and placed once the page shows data.
  var toolbar = document.createElement('div');
  toolbar.id = 'toolbar';
  toolbar.innerHTML = kToolbar;
  var failuresButton = toolbar.querySelector('#failures-button');
  var search = toolbar.querySelector('#search');
  var searchCount = toolbar.querySelector('#search-count');
  var statusButtons = toolbar.querySelector('#status-filter');
  var help = document.createElement('div');
  help.id = 'help';
  help.className = 'dormant';
  help.innerHTML = kHelp;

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

  // Data keys such as "constructor" must not find the object's prototype.
  function own(obj, key) {
    return obj !== null && typeof obj === 'object' &&
      Object.prototype.hasOwnProperty.call(obj, key);
  }

  function lookup(obj, key) {
    return own(obj, key) ? obj[key] : null;
  }

  // Absent, null and the empty text count as absent; empty lists and objects
  // are present.
  function present(value) {
    return value !== undefined && value !== null && value !== '';
  }

  function orEmptyList(value) {
    return Array.isArray(value) ? value : [];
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
  function count(value) {
    var n = Number(value);
    return isFinite(n) ? String(n) : '0';
  }

  function missingNotice(text, name) {
    return '<p class="missing">' + text + escapeHtml(name) + '</p>';
  }

  // ---- Location hash ----

  // The search text and the status filter as hash parameters; none while
  // neither is set, so the hashes of an unfiltered page stay as they were.
  function filterParams() {
    var parts = [];
    if (query !== '') {
      parts.push('q=' + encodeURIComponent(query));
    }
    if (statusFilter !== '') {
      parts.push('status=' + statusFilter);
    }
    return parts;
  }

  function hashFor(pairs) {
    var parts = [];
    if (currentModule !== null) {
      parts.push('tab=' + encodeURIComponent(currentModule));
    }
    pairs.forEach(function (pair) {
      parts.push(pair[0] + '=' + encodeURIComponent(pair[1]));
    });
    return '#?' + parts.concat(filterParams()).join('&');
  }

  // The hash of the current module alone; the empty hash when no module is
  // current and no filter is set.
  function moduleHash() {
    var parts = filterParams();
    if (currentModule !== null) {
      parts.unshift('tab=' + encodeURIComponent(currentModule));
    }
    return parts.length === 0 ? '' : '#?' + parts.join('&');
  }

  // The hash that, applied to a fresh page, selects the current module,
  // package and class; null when an empty name makes that impossible.
  function selectionHash() {
    if (currentPkg === '' || currentCls === '') {
      return null;
    }
    var parts = [];
    if (currentModule !== null) {
      parts.push('tab=' + encodeURIComponent(currentModule));
    }
    if (currentPkg !== null) {
      parts.push('pkg=' + encodeURIComponent(currentPkg));
    }
    if (currentCls !== null) {
      parts.push('cls=' + encodeURIComponent(currentCls));
    }
    if (currentMethod !== null) {
      parts.push('method=' + encodeURIComponent(currentMethod));
    }
    if (failuresShown) {
      parts.push('view=failures');
    }
    return '#?' + parts.concat(filterParams()).join('&');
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
    var params = {};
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

  // A click selects and writes the hash, and the browser then reports the
  // change; when the hash names exactly what is shown, there is nothing to
  // redo, so a class click among many classes does not redraw the lists.
  function loadFromHash() {
    var hash = window.location.hash;
    if (hash === '' || hash === '#' || hash === shownHash) {
      return;
    }
    var params = parseHash(hash);
    if (params === null) {
      return;
    }
    var tab = lookup(params, 'tab');
    var pkg = lookup(params, 'pkg');
    var cls = lookup(params, 'cls');
    var filtersChanged = applyFilters(lookup(params, 'q'), lookup(params, 'status'));
    var known = present(tab) && moduleNames !== null && moduleNames.indexOf(tab) !== -1;
    if (!filtersChanged && lookup(params, 'view') === null && present(cls) &&
        listsShow(known ? tab : currentModule, pkg)) {
      // Only the class differs from what the lists show: drawing the same
      // lists again would end in the same page.
      selectClass(pkg, cls, true);
      revealMethod(lookup(params, 'method'));
      return;
    }
    if (known) {
      selectTab(tab, true);
    } else if (filtersChanged) {
      refreshFilters(true);
    }
    if (lookup(params, 'view') === 'failures') {
      showFailures(true);
      return;
    }
    if (present(pkg)) {
      selectPackage(pkg, true, present(cls));
      if (present(cls)) {
        selectClass(pkg, cls, true);
        revealMethod(lookup(params, 'method'));
      }
    }
  }

  // The lists show the module and the package as a selection of that
  // package leaves them.
  function listsShow(module, pkg) {
    return module === currentModule && present(pkg) && pkg === currentPkg &&
      pkg === classListPkg && markedPkg === pkg && !failuresShown;
  }

  // ---- Tabs and lists ----

  // Draws one entry per item into the container: the first screenful at
  // once, the rest in later frames, so that a long list shows at once and
  // holds every entry, in order, when drawing ends.
  function drawChunked(container, items, render) {
    var token = {};
    var next = kFirstChunk;
    drawJobs.set(container, token);
    container.innerHTML = items.slice(0, next).map(render).join('');
    function drawMore() {
      if (drawJobs.get(container) !== token || !container.isConnected) {
        return;
      }
      container.insertAdjacentHTML('beforeend', items.slice(next, next + kChunk).map(render).join(''));
      next += kChunk;
      if (next < items.length) {
        requestAnimationFrame(drawMore);
      } else {
        drawJobs.delete(container);
      }
    }
    if (items.length > next) {
      afterNextFrame(drawMore);
    } else {
      drawJobs.delete(container);
    }
  }

  // Runs the drawing step before the frame after the next one, so that the
  // next frame shows the first chunk alone.
  function afterNextFrame(step) {
    requestAnimationFrame(function () {
      requestAnimationFrame(step);
    });
  }

  function clearClassList() {
    drawChunked(classList, [], classEntry);
    classListPkg = null;
    markedCls = null;
  }

  function renderTabBar() {
    tabBar.innerHTML = moduleNames.map(function (name) {
      var text = escapeHtml(name);
      return '<div class="tab" data-module="' + text + '">' + text + '</div>';
    }).join('');
  }

  // Marks the one entry of the list whose attribute equals value.
  function markActive(list, attr, value) {
    var active = list.querySelectorAll('.active');
    for (var i = 0; i < active.length; i++) {
      active[i].classList.remove('active');
    }
    var entry = list.querySelector('[' + attr + '="' + CSS.escape(value) + '"]');
    if (entry !== null) {
      entry.classList.add('active');
    }
  }

  function selectTab(name, skipHash) {
    currentModule = name;
    currentPkg = null;
    currentCls = null;
    currentMethod = null;
    failuresShown = false;
    clearModalSlots();
    var data = lookup(modules, name);
    if (data === null) {
      shownHash = null;
      return;
    }
    shownHash = selectionHash();
    packages = orEmptyList(data.packages);
    indexData = data.indexData || {};
    classData = data.classData || {};
    markActive(tabBar, 'data-module', name);
    clearClassList();
    shownSummary = null;
    classView.innerHTML = kSelectPrompt;
    loadPackages();
    if (!skipHash) {
      setHash(moduleHash());
    }
  }

  function loadPackages() {
    markedPkg = null;
    showMatchCount();
    if (packages.length === 0) {
      drawJobs.delete(packageList);
      packageList.innerHTML = '<li class="missing">No packages found. Run tests first.</li>';
      return;
    }
    drawPackageList();
    if (packages.length === 1 && window.location.hash === '' && packageList.firstChild !== null) {
      packageList.firstChild.click();
    }
  }

  function packageEntry(pkg) {
    var text = escapeHtml(pkg);
    return '<li data-pkg="' + text + '"' + (pkg === markedPkg ? ' class="active"' : '') + '>' +
      text + '</li>';
  }

  function drawPackageList() {
    var found = searchResult();
    drawChunked(packageList, found === null ? packages : packages.filter(function (pkg) {
      return found.packages[pkg] === true;
    }), packageEntry);
  }

  // A class page that follows at once needs no summary drawn first.
  function selectPackage(pkg, skipHash, classFollows) {
    clearModalSlots();
    markActive(packageList, 'data-pkg', pkg);
    markedPkg = pkg;
    currentPkg = pkg;
    currentCls = null;
    currentMethod = null;
    failuresShown = false;
    shownHash = selectionHash();
    loadPackageIndex(pkg, classFollows);
    if (!skipHash) {
      setHash(hashFor(pkg === '' ? [] : [['pkg', pkg]]));
    }
  }

  function classEntry(cls) {
    return '<li data-cls="' + escapeHtml(cls.name) + '"' +
      (markedCls !== null && cls.name === markedCls ? ' class="active"' : '') + '>' +
      escapeHtml(cls.displayName) +
      ' (' + count(cls.passed) + '/' + count(cls.failed) + '/' + count(cls.skipped) + ')</li>';
  }

  function loadPackageIndex(pkg, noSummary) {
    var idx = lookup(indexData, pkg);
    shownSummary = null;
    if (idx === null) {
      // The class list keeps another package's classes, which the hash
      // would not bring back.
      shownHash = null;
      classView.innerHTML = missingNotice('No index data for package: ', pkg);
      return;
    }
    markedCls = null;
    classListPkg = pkg;
    drawClassList();
    if (!noSummary) {
      renderPackageSummary(idx);
    }
  }

  // Draws the classes of the package that the class list shows, narrowed
  // by the search and the status filter.
  function drawClassList() {
    var idx = lookup(indexData, classListPkg);
    var classes = idx === null ? [] : orEmptyList(idx.classes);
    var found = searchResult();
    if (found !== null || statusFilter !== '') {
      var hits = found === null ? null : found.classes[classListPkg] || [];
      classes = classes.filter(function (cls, i) {
        return (hits === null || hits[i] === true) && hasStatus(cls);
      });
    }
    drawChunked(classList, classes, classEntry);
  }

  function selectClass(pkg, clsName, skipHash) {
    clearModalSlots();
    markActive(classList, 'data-cls', clsName);
    markedCls = clsName;
    currentCls = clsName;
    currentMethod = null;
    failuresShown = false;
    shownHash = pkg === currentPkg ? selectionHash() : null;
    loadClass(pkg, clsName);
    if (!skipHash) {
      setHash(hashFor([['pkg', pkg], ['cls', clsName]]));
    }
  }

  function onTabClick(event) {
    var tab = event.target.closest('.tab');
    if (tab !== null) {
      selectTab(tab.getAttribute('data-module'));
    }
  }

  function onPackageClick(event) {
    var entry = event.target.closest('li[data-pkg]');
    if (entry !== null) {
      selectPackage(entry.getAttribute('data-pkg'));
    }
  }

  function onClassClick(event) {
    var entry = event.target.closest('li[data-cls]');
    if (entry !== null) {
      selectClass(classListPkg, entry.getAttribute('data-cls'));
    }
  }

  function onSummaryBack(event) {
    event.preventDefault();
    clearModalSlots();
    clearClassList();
    failuresShown = false;
    shownSummary = null;
    classView.innerHTML = kSelectPrompt;
    shownHash = null;
    setHash(moduleHash());
  }

  function onClassBack(event) {
    event.preventDefault();
    selectPackage(currentPkg);
  }

  // ---- Content views ----

  var kBackToPackages = '<div class="home-link"><a id="back-link" href="#">\u2190 Back to packages</a></div>';
  var kBackArrow = '<div class="home-link"><a id="back-link" href="#">\u2190</a></div>';

  function renderPackageSummary(idx) {
    var html = [
      kBackToPackages,
      '<h1>Package: ', escapeHtml(idx.package), '</h1>',
      '<table><thead><tr><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody><tr>',
      '<td class="status-badge status-passed">', count(idx.passed), '</td>',
      '<td class="status-badge status-failed">', count(idx.failed), '</td>',
      '<td class="status-badge status-skipped">', count(idx.skipped), '</td>',
      '</tr></tbody></table>',
      '<h3>Classes</h3>',
      '<table><thead><tr><th>Class</th><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody>'
    ];
    var rows = orEmptyList(idx.classes).filter(hasStatus).map(summaryRow);
    html.push(rows.slice(0, kFirstChunk).join(''), '</tbody></table>');
    classView.innerHTML = html.join('');
    shownSummary = idx;
    document.getElementById('back-link').addEventListener('click', onSummaryBack);
    pendingRows = rows.length > kFirstChunk ?
      { tbody: classView.querySelectorAll('tbody')[1], rows: rows, next: kFirstChunk } : null;
  }

  function summaryRow(cls) {
    return '<tr><td>' + escapeHtml(cls.displayName) + '</td><td>' + count(cls.passed) +
      '</td><td>' + count(cls.failed) + '</td><td>' + count(cls.skipped) + '</td></tr>';
  }

  // Appends the next rows of the summary table once the content area is
  // scrolled to within two window heights of its end. Every addition lays
  // out the whole table again, which for tens of thousands of rows holds
  // the page for seconds, so rows come as the reader gets to them.
  function onContentScroll() {
    if (pendingRows === null) {
      return;
    }
    if (!pendingRows.tbody.isConnected) {
      pendingRows = null;
      return;
    }
    if (content.scrollTop + 3 * content.clientHeight < content.scrollHeight) {
      return;
    }
    var p = pendingRows;
    p.tbody.insertAdjacentHTML('beforeend', p.rows.slice(p.next, p.next + kChunk).join(''));
    p.next += kChunk;
    if (p.next >= p.rows.length) {
      pendingRows = null;
    }
  }

  function loadClass(pkg, clsName) {
    shownSummary = null;
    var cd = lookup(classData, pkg + '.' + clsName);
    if (cd === null) {
      classView.innerHTML = missingNotice('No data for class: ', clsName);
      return;
    }
    renderClass(cd);
  }

  function className(cd) {
    return present(cd.displayName) ? cd.displayName : cd.className;
  }

  function methodName(md) {
    return present(md.displayName) ? md.displayName : md.methodName;
  }

  function isClassFailed(cd) {
    return cd.success === false || orEmptyList(cd.methods).some(function (md) {
      return md !== null && typeof md === 'object' && md.success === false;
    });
  }

  function renderClass(cd) {
    var html = [
      '<div class="class-header', isClassFailed(cd) ? ' class-failed' : '', '">',
      kBackArrow,
      '<span class="class-name">', escapeHtml(className(cd)), '</span>',
      '<span class="class-package">', escapeHtml(cd.packageName), '</span>'
    ];
    if (present(cd.setupData)) {
      html.push(renderSetupData(cd.setupData, 'Class Setup Data'));
    }
    html.push('<h2>Methods</h2></div>');
    if (present(cd.exceptionText)) {
      var title = present(cd.displayName) ? cd.displayName : cd.className + ' - Error';
      html.push(renderErrorText(cd.exceptionText, title));
    }
    if (present(cd.failedScreenshot)) {
      html.push(renderScreenshot(cd.failedScreenshot, className(cd)));
    }
    var methods = orEmptyList(cd.methods).filter(function (md) {
      return md !== null && typeof md === 'object';
    }).map(renderMethod);
    html.push(methods.slice(0, kFirstMethods).join(''));
    classView.innerHTML = html.join('');
    document.getElementById('back-link').addEventListener('click', onClassBack);
    setupModalTriggers();
    pendingMethods = null;
    if (methods.length > kFirstMethods) {
      pendingMethods = { header: classView.firstElementChild, parts: methods, next: kFirstMethods };
      afterNextFrame(drawMoreMethods);
    }
  }

  // Appends the next methods of a long class page, one chunk a frame.
  function drawMoreMethods() {
    var p = pendingMethods;
    if (p === null || !p.header.isConnected) {
      pendingMethods = null;
      return;
    }
    classView.insertAdjacentHTML('beforeend', p.parts.slice(p.next, p.next + kFirstMethods).join(''));
    p.next += kFirstMethods;
    // A block already wired is not wired twice: the handler is one function.
    setupModalTriggers();
    if (p.next >= p.parts.length) {
      pendingMethods = null;
    } else {
      requestAnimationFrame(drawMoreMethods);
    }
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

  function renderMethod(md) {
    var name = methodName(md);
    var html = [
      '<div class="method-heading', md.success === false ? ' method-failed' : '', '">',
      statusBadge(md.success), '<span><strong>', escapeHtml(name), '</strong></span></div>'
    ];
    if (present(md.exceptionText) || present(md.failedScreenshot)) {
      html.push('<div class="methodError">');
      if (present(md.exceptionText)) {
        html.push(renderErrorText(md.exceptionText, name + ' - Error'));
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

  // ---- Details panel ----

  function setupModalTriggers() {
    var blocks = classView.querySelectorAll('figure, .sampleData, .error, .setupData');
    for (var i = 0; i < blocks.length; i++) {
      blocks[i].addEventListener('click', onBlockClick);
    }
  }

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

  function onBlockClick(event) {
    var block = event.currentTarget;
    var detail = block.querySelector('.extractable-text');
    if (detail === null) {
      return;
    }
    showInModal(detail.innerHTML, detail.getAttribute('extractable-text-title') || '',
      owningMethod(block));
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

  function onToggleClick() {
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

  // Lower-case texts of a report index that the search looks in: package
  // names, each package's class names with display names, and, made only
  // when a search needs them, each class's method names.
  function searchTexts() {
    var texts = searchIndexes.get(indexData);
    if (texts === undefined) {
      texts = { packages: {}, classes: {}, methods: null };
      packages.forEach(function (pkg) {
        var idx = lookup(indexData, pkg);
        texts.packages[pkg] = String(pkg).toLowerCase();
        texts.classes[pkg] = (idx === null ? [] : orEmptyList(idx.classes)).map(function (cls) {
          return (String(cls.name) + '\n' + String(cls.displayName)).toLowerCase();
        });
      });
      searchIndexes.set(indexData, texts);
    }
    return texts;
  }

  function methodTexts(texts) {
    if (texts.methods === null) {
      texts.methods = {};
      packages.forEach(function (pkg) {
        var idx = lookup(indexData, pkg);
        texts.methods[pkg] = (idx === null ? [] : orEmptyList(idx.classes)).map(function (cls) {
          var cd = lookup(classData, pkg + '.' + cls.name);
          return orEmptyList(cd === null ? null : cd.methods).map(function (md) {
            return md !== null && typeof md === 'object' ?
              String(md.methodName) + '\n' + String(md.displayName) : '';
          }).join('\n').toLowerCase();
        });
      });
    }
    return texts.methods;
  }

  // What the search finds in the module on show: packages to list, per
  // package which of its classes match, how many classes match, and whether
  // they were found by method name. Null while there is no search.
  var lastSearch = { data: null, text: '', result: null };
  function searchResult() {
    if (queryLower === '') {
      return null;
    }
    if (lastSearch.data === indexData && lastSearch.text === queryLower) {
      return lastSearch.result;
    }
    var texts = searchTexts();
    var result = match(texts.packages, texts.classes, true);
    if (result.count === 0) {
      result = match(texts.packages, methodTexts(texts), false);
      result.byMethod = true;
    }
    lastSearch = { data: indexData, text: queryLower, result: result };
    return result;
  }

  function match(pkgTexts, classTexts, byName) {
    var result = { packages: {}, classes: {}, count: 0, byMethod: false };
    packages.forEach(function (pkg) {
      var pkgHit = byName && pkgTexts[pkg].indexOf(queryLower) !== -1;
      var hits = classTexts[pkg].map(function (text) {
        return pkgHit || text.indexOf(queryLower) !== -1;
      });
      var found = hits.filter(Boolean).length;
      result.classes[pkg] = hits;
      result.packages[pkg] = pkgHit || found > 0;
      result.count += found;
    });
    return result;
  }

  function hasStatus(cls) {
    return statusFilter === '' || Number(cls[statusFilter]) > 0;
  }

  function showMatchCount() {
    var found = searchResult();
    var text = '';
    if (found !== null) {
      text = found.count === 0 ? 'No matches' :
        found.count + (found.count === 1 ? ' match' : ' matches') +
        (found.byMethod ? ' by method name' : '');
    }
    searchCount.textContent = text;
  }

  // Takes the search text and the status from the hash; returns whether
  // either changed.
  function applyFilters(text, status) {
    var newQuery = text === null ? '' : text;
    var newStatus = kStatuses.indexOf(status) > 0 ? status : '';
    var changed = newQuery !== query || newStatus !== statusFilter;
    setQuery(newQuery);
    if (search.value !== newQuery) {
      search.value = newQuery;
    }
    setStatus(newStatus);
    return changed;
  }

  function setQuery(text) {
    query = text;
    queryLower = text.toLowerCase();
  }

  function setStatus(status) {
    statusFilter = status;
    var buttons = statusButtons.querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].classList.toggle('active', buttons[i].getAttribute('data-status') === status);
    }
  }

  // Draws the lists, and the summary when the status changed, for the
  // search and the status filter now set.
  function refreshFilters(statusChanged) {
    if (packages.length > 0) {
      drawPackageList();
    }
    if (classListPkg !== null) {
      drawClassList();
    }
    if (statusChanged && shownSummary !== null) {
      renderPackageSummary(shownSummary);
    }
    showMatchCount();
  }

  // Records the filters in the hash. Typing goes on within one history
  // entry; starting or ending a search, and a status, make a new one.
  function writeFilterHash(replace) {
    var hash = selectionHash();
    if (hash === null) {
      return;
    }
    if (hash === '#?') {
      hash = '';
    }
    shownHash = hash;
    if (replace) {
      history.replaceState(history.state, '', hash === '' ? window.location.pathname + window.location.search : hash);
    } else {
      setHash(hash);
    }
  }

  function onSearchInput() {
    var before = query;
    setQuery(search.value);
    refreshFilters(false);
    writeFilterHash(before !== '' && query !== '');
  }

  function onStatusClick(event) {
    var button = event.target.closest('button[data-status]');
    if (button === null || button.getAttribute('data-status') === statusFilter) {
      return;
    }
    setStatus(button.getAttribute('data-status'));
    refreshFilters(true);
    writeFilterHash(false);
  }

  function clearSearch() {
    if (query !== '') {
      search.value = '';
      onSearchInput();
    }
  }

  // ---- Failures ----

  function firstLine(text) {
    var line = Array.isArray(text) ? text.find(present) : text;
    return present(line) ? String(line).split(/\r?\n/)[0] : '';
  }

  // Every failed method of every module, in module, package, class and
  // method order, each with its place in that order.
  function collectFailures() {
    if (failures !== null) {
      return failures;
    }
    failures = [];
    (moduleNames || []).forEach(function (module, mi) {
      var data = lookup(modules, module) || {};
      var index = data.indexData || {};
      var records = data.classData || {};
      orEmptyList(data.packages).forEach(function (pkg, pi) {
        var idx = lookup(index, pkg);
        orEmptyList(idx === null ? null : idx.classes).forEach(function (cls, ci) {
          var cd = lookup(records, pkg + '.' + cls.name);
          var shown = 0;
          orEmptyList(cd === null ? null : cd.methods).forEach(function (md) {
            if (md === null || typeof md !== 'object') {
              return;
            }
            if (md.success === false) {
              failures.push({
                module: module, pkg: pkg, cls: cls.name, clsLabel: className(cd),
                method: md.methodName, label: methodName(md), text: firstLine(md.exceptionText),
                order: [mi, pi, ci, shown]
              });
            }
            shown++;
          });
        });
      });
    });
    return failures;
  }

  // The number of failed methods of all modules; the package totals give it
  // without reading every class.
  function failureCount() {
    if (failures !== null) {
      return failures.length;
    }
    var total = 0;
    (moduleNames || []).forEach(function (module) {
      var data = lookup(modules, module) || {};
      orEmptyList(data.packages).forEach(function (pkg) {
        var idx = lookup(data.indexData || {}, pkg);
        total += idx === null ? 0 : Number(count(idx.failed));
      });
    });
    return total;
  }

  function showFailureCount() {
    var n = failureCount();
    failuresButton.textContent = n + ' failed';
    failuresButton.classList.toggle('has-failures', n > 0);
  }

  function failureHash(f) {
    var parts = defaultModule ? [] : ['tab=' + encodeURIComponent(f.module)];
    parts.push('pkg=' + encodeURIComponent(f.pkg), 'cls=' + encodeURIComponent(f.cls),
      'method=' + encodeURIComponent(f.method));
    return '#?' + parts.concat(filterParams()).join('&');
  }

  function showFailures(skipHash) {
    clearModalSlots();
    currentPkg = null;
    currentCls = null;
    currentMethod = null;
    failuresShown = true;
    shownSummary = null;
    shownHash = selectionHash();
    var list = collectFailures();
    var several = moduleNames !== null && moduleNames.length > 1;
    var groups = [];
    var last = {};
    var failedModules = 0;
    list.forEach(function (f, i) {
      var html = [];
      failedModules += f.module !== last.module ? 1 : 0;
      if (f.module !== last.module && several) {
        html.push('<h2 class="failure-module">', escapeHtml(f.module), '</h2>');
      }
      if (f.module !== last.module || f.pkg !== last.pkg) {
        html.push('<h3 class="failure-package">', escapeHtml(f.pkg), '</h3>');
      }
      if (f.module !== last.module || f.pkg !== last.pkg || f.cls !== last.cls) {
        html.push('<div class="failure-class">', escapeHtml(f.clsLabel), '</div>');
      }
      html.push('<a class="failure-link" data-failure="', i, '" href="', escapeHtml(failureHash(f)), '">',
        '<span class="failure-method">', escapeHtml(f.label), '</span>',
        '<span class="failure-text">', escapeHtml(f.text), '</span></a>');
      groups.push(html.join(''));
      last = f;
    });
    classView.innerHTML = '<h1 class="failures-title">Failures</h1><p class="failures-summary">' +
      (list.length === 0 ? 'No failures: no method failed.' :
        list.length + ' failed' + (several ? ' in ' + failedModules + (failedModules === 1 ? ' module' : ' modules') : '')) +
      '</p><div class="failure-list"></div>';
    drawChunked(classView.querySelector('.failure-list'), groups, String);
    if (!skipHash) {
      setHash(shownHash);
    }
  }

  function onFailuresClick() {
    showFailures(false);
  }

  function goToFailure(f) {
    var hash = failureHash(f);
    if (window.location.hash === hash) {
      shownHash = null;
    }
    setHash(hash);
    loadFromHash();
  }

  function onFailureLinkClick(event) {
    var link = event.target.closest('a.failure-link');
    if (link !== null && failures !== null) {
      event.preventDefault();
      goToFailure(failures[Number(link.getAttribute('data-failure'))]);
    }
  }

  // Brings the named method of the class page into view and highlights it
  // for a moment.
  function revealMethod(name) {
    var cd = lookup(classData, currentPkg + '.' + currentCls);
    if (!present(name) || cd === null) {
      return;
    }
    var methods = orEmptyList(cd.methods).filter(function (md) {
      return md !== null && typeof md === 'object';
    });
    var at = methods.findIndex(function (md) {
      return md.methodName === name;
    });
    while (pendingMethods !== null && at >= pendingMethods.next) {
      drawMoreMethods();
    }
    var heading = classView.querySelectorAll('.method-heading')[at];
    if (heading === undefined) {
      return;
    }
    currentMethod = name;
    if (shownHash !== null) {
      shownHash = selectionHash();
    }
    heading.classList.add('flash');
    heading.scrollIntoView({ block: 'center' });
    clearTimeout(flashTimer);
    flashTimer = setTimeout(function () {
      heading.classList.remove('flash');
    }, kFlashMs);
  }

  // Where the page stands in the order of failures: module, package, class
  // and method positions, -1 for what is not selected.
  function selectionOrder() {
    if (failuresShown) {
      return [-1, -1, -1, -1];
    }
    var mi = moduleNames === null ? -1 : moduleNames.indexOf(defaultModule ? '_default' : currentModule);
    var pi = currentPkg === null ? -1 : packages.indexOf(currentPkg);
    var idx = currentPkg === null ? null : lookup(indexData, currentPkg);
    var ci = currentCls === null || idx === null ? -1 : orEmptyList(idx.classes).findIndex(function (cls) {
      return cls.name === currentCls;
    });
    var mm = -1;
    var cd = ci === -1 ? null : lookup(classData, currentPkg + '.' + currentCls);
    if (currentMethod !== null && cd !== null) {
      mm = orEmptyList(cd.methods).filter(function (md) {
        return md !== null && typeof md === 'object';
      }).findIndex(function (md) {
        return md.methodName === currentMethod;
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

  // Opens the next (step 1) or previous (step -1) failure after the page's
  // place, going round at either end.
  function stepFailure(step) {
    var list = collectFailures();
    if (list.length === 0) {
      return;
    }
    var here = selectionOrder();
    var target = null;
    if (step > 0) {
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
    goToFailure(target);
  }

  // ---- Keyboard ----

  function toggleHelp(open) {
    help.classList.toggle('dormant', !open);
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
        toggleHelp(false);
      } else if (event.target === search && query !== '') {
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
      toggleHelp(help.classList.contains('dormant'));
    }
  }

  // The toolbar above the lists and the content: the failures view, the
  // search, the status filter and the key help. Shown once there is data.
  function showToolbar() {
    if (!toolbar.isConnected) {
      tabBar.parentNode.insertBefore(toolbar, tabBar.nextSibling);
      document.body.appendChild(help);
    }
    showFailureCount();
  }

  // ---- Start-up ----

  function renderModules() {
    if (modulesRendered) {
      return;
    }
    modulesRendered = true;
    moduleNames = Object.keys(modules);
    showToolbar();
    if (moduleNames.length > 1) {
      renderTabBar();
    }
    selectTab(moduleNames[0], true);
    loadFromHash();
  }

  function listedModuleCount() {
    var listed = Array.isArray(window.ruvModuleNames) ? window.ruvModuleNames : [];
    return listed.filter(function (name, i) {
      return listed.indexOf(name) === i;
    }).length;
  }

  tabBar.addEventListener('click', onTabClick);
  packageList.addEventListener('click', onPackageClick);
  classList.addEventListener('click', onClassClick);
  resizeHandle.addEventListener('mousedown', onResizeStart);
  document.addEventListener('mousemove', onResizeMove);
  document.addEventListener('mouseup', onResizeEnd);
  sidebarToggle.addEventListener('click', onToggleClick);
  document.getElementById('modal-close').addEventListener('click', hidePanel);
  document.getElementById('modal-clear-all').addEventListener('click', hidePanel);
  window.addEventListener('hashchange', loadFromHash);
  failuresButton.addEventListener('click', onFailuresClick);
  search.addEventListener('input', onSearchInput);
  statusButtons.addEventListener('click', onStatusClick);
  toolbar.querySelector('#help-button').addEventListener('click', function () {
    toggleHelp(help.classList.contains('dormant'));
  });
  help.querySelector('#help-close').addEventListener('click', function () {
    toggleHelp(false);
  });
  classView.addEventListener('click', onFailureLinkClick);
  document.addEventListener('keydown', onKeyDown);
  content.addEventListener('scroll', onContentScroll, { passive: true });

  window.renderModules = renderModules;

  var listed = listedModuleCount();
  if (listed > 0 && Object.keys(modules).length === listed) {
    renderModules();
  } else if (listed > 0) {
    classView.innerHTML = '<p>Loading test results...</p>';
  } else if (packages.length > 0) {
    moduleNames = ['_default'];
    defaultModule = true;
    modules._default = { packages: packages, indexData: indexData, classData: classData };
    showToolbar();
    classView.innerHTML = kSelectPrompt;
    loadPackages();
    loadFromHash();
  } else {
    classView.innerHTML = '';
    loadPackages();
    loadFromHash();
  }
})();
