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

  function hashFor(pairs) {
    var parts = [];
    if (currentModule !== null) {
      parts.push('tab=' + encodeURIComponent(currentModule));
    }
    pairs.forEach(function (pair) {
      parts.push(pair[0] + '=' + encodeURIComponent(pair[1]));
    });
    return '#?' + parts.join('&');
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
    return '#?' + parts.join('&');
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
    if (present(tab) && moduleNames !== null && moduleNames.indexOf(tab) !== -1) {
      selectTab(tab, true);
    }
    if (present(pkg)) {
      selectPackage(pkg, true);
      if (present(cls)) {
        selectClass(pkg, cls, true);
      }
    }
  }

  // ---- Tabs and lists ----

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
    classList.innerHTML = '';
    classListPkg = null;
    classView.innerHTML = kSelectPrompt;
    loadPackages();
    if (!skipHash) {
      setHash('#?tab=' + encodeURIComponent(name));
    }
  }

  function loadPackages() {
    if (packages.length === 0) {
      packageList.innerHTML = '<li class="missing">No packages found. Run tests first.</li>';
      return;
    }
    packageList.innerHTML = packages.map(function (pkg) {
      var text = escapeHtml(pkg);
      return '<li data-pkg="' + text + '">' + text + '</li>';
    }).join('');
    if (packages.length === 1 && window.location.hash === '') {
      packageList.firstChild.click();
    }
  }

  function selectPackage(pkg, skipHash) {
    clearModalSlots();
    markActive(packageList, 'data-pkg', pkg);
    currentPkg = pkg;
    currentCls = null;
    shownHash = selectionHash();
    loadPackageIndex(pkg);
    if (!skipHash) {
      setHash(hashFor(pkg === '' ? [] : [['pkg', pkg]]));
    }
  }

  function classEntry(cls) {
    return '<li data-cls="' + escapeHtml(cls.name) + '">' + escapeHtml(cls.displayName) +
      ' (' + count(cls.passed) + '/' + count(cls.failed) + '/' + count(cls.skipped) + ')</li>';
  }

  function loadPackageIndex(pkg) {
    var idx = lookup(indexData, pkg);
    if (idx === null) {
      // The class list keeps another package's classes, which the hash
      // would not bring back.
      shownHash = null;
      classView.innerHTML = missingNotice('No index data for package: ', pkg);
      return;
    }
    classList.innerHTML = orEmptyList(idx.classes).map(classEntry).join('');
    classListPkg = pkg;
    renderPackageSummary(idx);
  }

  function selectClass(pkg, clsName, skipHash) {
    clearModalSlots();
    markActive(classList, 'data-cls', clsName);
    currentCls = clsName;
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
    classList.innerHTML = '';
    classListPkg = null;
    classView.innerHTML = kSelectPrompt;
    shownHash = null;
    setHash(currentModule !== null ? '#?tab=' + encodeURIComponent(currentModule) : '');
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
    orEmptyList(idx.classes).forEach(function (cls) {
      html.push('<tr><td>', escapeHtml(cls.displayName), '</td><td>', count(cls.passed),
        '</td><td>', count(cls.failed), '</td><td>', count(cls.skipped), '</td></tr>');
    });
    html.push('</tbody></table>');
    classView.innerHTML = html.join('');
    document.getElementById('back-link').addEventListener('click', onSummaryBack);
  }

  function loadClass(pkg, clsName) {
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
    orEmptyList(cd.methods).forEach(function (md) {
      if (md !== null && typeof md === 'object') {
        html.push(renderMethod(md));
      }
    });
    classView.innerHTML = html.join('');
    document.getElementById('back-link').addEventListener('click', onClassBack);
    setupModalTriggers();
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

  // ---- Start-up ----

  function renderModules() {
    if (modulesRendered) {
      return;
    }
    modulesRendered = true;
    moduleNames = Object.keys(modules);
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

  window.renderModules = renderModules;

  var listed = listedModuleCount();
  if (listed > 0 && Object.keys(modules).length === listed) {
    renderModules();
  } else if (listed > 0) {
    classView.innerHTML = '<p>Loading test results...</p>';
  } else if (packages.length > 0) {
    moduleNames = ['_default'];
    modules._default = { packages: packages, indexData: indexData, classData: classData };
    classView.innerHTML = kSelectPrompt;
    loadPackages();
    loadFromHash();
  } else {
    classView.innerHTML = '';
    loadPackages();
    loadFromHash();
  }
})();
