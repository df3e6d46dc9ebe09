// Keeps track of what the browser engine waits for before it counts a page
// as settled: the requests the page has in flight, the time of its last
// change, and whether anything happened after its load at all.
//
// Installed in every frame when its document is created, in the page's own
// world, before the page's scripts run, since it has to see their fetch()
// and XMLHttpRequest calls. Argument: { timerMs, requestMs }. Counted as in
// flight:
// - fetch() until it answers or fails, XMLHttpRequest until loadend (or
//   until open() drops it), an EventSource until its first message or
//   error, each for at most requestMs: a request that long unanswered is a
//   long poll or a stream, not content on its way;
// - scripts added to the document until they load or fail, and frames of
//   the page's own origin (the only ones a snapshot can read) until they
//   load (a frame that has no document of its own after requestMs, for at
//   most that long); neither once it has left the document, nor a script
//   the browser never fetches: one written with innerHTML and the like, or
//   of a type the browser does not run;
// - a timer (setTimeout) due within timerMs until it has run or is cleared,
//   so that content a script adds a moment after the load is waited for. A
//   timer set by such a timer continues its chain, which is waited for only
//   up to timerMs from its start: a polling loop does not hold the page.
//   Longer timers and setInterval are not counted.
// An open WebSocket, or an EventSource once it has spoken, is no request
// in flight. Changes of presentation are no change: inline style, the
// attributes of SVG and MathML drawings (animations), the engine's own
// outline.
//
// The engine asks the main frame's window.__linkvaneSettle.state():
//   { pending: requests in flight (readable frames included),
//     idleMs: milliseconds since the last change of a document or the end
//             of a request, the least of all readable frames,
//     quiet: whether the quiet period applies: a request was in flight
//            or the page changed after the load event, a timer or interval
//            within timerMs is still set (in any readable frame), or the
//            load has not happened yet; a page left as its load made it is
//            settled at once }
// and window.__linkvaneSettle.scroll(mode, quietMs, boundMs) scrolls the
// page once so that content loaded on visibility or on scrolling arrives
// (see scroll below; the scroll counts as in flight until it is done); it
// answers false when it does not scroll.
(function (args) {
    'use strict';
    if (window.__linkvaneSettle)
        return;

    // The page's own functions, kept before it can replace them.
    const nativeSetTimeout = window.setTimeout.bind(window);
    const nativeClearTimeout = window.clearTimeout.bind(window);
    const nativeRequestFrame = window.requestAnimationFrame.bind(window);

    let pending = 0;
    let last = performance.now();
    const touch = () => {
        last = performance.now();
    };

    // The load event has fired; it has ended (its listeners have run);
    // a request was in flight after it began, or the page changed after it
    // ended.
    let loadFired = false;
    let loadEnded = false;
    let busy = false;
    // Parsing has ended: changes since are made by scripts.
    let parsed = false;
    let scriptChanged = false;
    // Counts changes of content (nodes and text, addresses) and requests
    // begun, so that a scroll step sees what it brought.
    let contentChanges = 0;
    let begun = 0;
    window.addEventListener('load', () => {
        loadFired = true;
        nativeSetTimeout(() => {
            loadEnded = true;
        }, 0);
    }, {once: true});
    document.addEventListener('DOMContentLoaded', () => {
        parsed = true;
    }, {once: true});

    // One request in flight; the function answered ends it (once). With a
    // limit, it ends by itself after that many milliseconds.
    function track(limitMs) {
        let open = true;
        let limit = 0;
        ++pending;
        ++begun;
        if (loadFired)
            busy = true;
        touch();
        const end = () => {
            if (!open)
                return;
            open = false;
            if (limit)
                nativeClearTimeout(limit);
            --pending;
            // What a request brings comes a moment after it ends.
            if (loadFired)
                busy = true;
            touch();
        };
        if (limitMs > 0)
            limit = nativeSetTimeout(end, limitMs);
        return end;
    }

    if (typeof window.fetch === 'function') {
        window.fetch = new Proxy(window.fetch, {
            apply(target, self, list) {
                const end = track(args.requestMs);
                try {
                    const answer = Reflect.apply(target, self, list);
                    Promise.resolve(answer).then(end, end);
                    return answer;
                } catch (e) {
                    end();
                    throw e;
                }
            },
        });
    }

    if (typeof XMLHttpRequest === 'function') {
        const proto = XMLHttpRequest.prototype;
        const requests = new WeakMap();
        proto.send = new Proxy(proto.send, {
            apply(target, xhr, list) {
                const end = track(args.requestMs);
                requests.set(xhr, end);
                xhr.addEventListener('loadend', end);
                try {
                    return Reflect.apply(target, xhr, list);
                } catch (e) {
                    end();
                    throw e;
                }
            },
        });
        // open() on a request in flight drops it without a loadend.
        proto.open = new Proxy(proto.open, {
            apply(target, xhr, list) {
                const end = requests.get(xhr);
                if (end) {
                    requests.delete(xhr);
                    end();
                }
                return Reflect.apply(target, xhr, list);
            },
        });
    }

    // An EventSource brings its first message a moment after it opens.
    if (typeof EventSource === 'function') {
        window.EventSource = new Proxy(window.EventSource, {
            construct(target, list, newTarget) {
                const source = Reflect.construct(target, list, newTarget);
                const end = track(args.requestMs);
                source.addEventListener('message', end, {once: true});
                source.addEventListener('error', end, {once: true});
                return source;
            },
        });
    }

    // What can react to scrolling: listeners of the page's scrolling and
    // the elements IntersectionObservers watch.
    const scrollHooks = new Set();
    const scrollTargets = (target) =>
        target === window || target === document || target === document.documentElement ||
        target === document.body;
    const scrollTypes = new Set(['scroll', 'wheel', 'mousewheel', 'touchmove']);
    const addListener = EventTarget.prototype.addEventListener;
    const removeListener = EventTarget.prototype.removeEventListener;
    // Called without a target (addEventListener(...) in a page script) they
    // are the window's.
    EventTarget.prototype.addEventListener = function (type, listener, options) {
        const target = this === undefined || this === null ? window : this;
        if (listener && scrollTypes.has(type) && scrollTargets(target))
            scrollHooks.add(listener);
        return addListener.call(target, type, listener, options);
    };
    EventTarget.prototype.removeEventListener = function (type, listener, options) {
        const target = this === undefined || this === null ? window : this;
        if (scrollTypes.has(type) && scrollTargets(target))
            scrollHooks.delete(listener);
        return removeListener.call(target, type, listener, options);
    };
    const scrollHandlerSet = () => {
        for (const target of [window, document, document.documentElement, document.body])
            if (target && (target.onscroll || target.onwheel))
                return true;
        return false;
    };
    const observing = new Map();
    if (typeof IntersectionObserver === 'function') {
        const proto = IntersectionObserver.prototype;
        const observe = proto.observe;
        const unobserve = proto.unobserve;
        const disconnect = proto.disconnect;
        proto.observe = function (target) {
            if (!observing.has(this))
                observing.set(this, new Set());
            observing.get(this).add(target);
            return observe.call(this, target);
        };
        proto.unobserve = function (target) {
            const targets = observing.get(this);
            if (targets)
                targets.delete(target);
            return unobserve.call(this, target);
        };
        proto.disconnect = function () {
            observing.delete(this);
            return disconnect.call(this);
        };
    }

    // Timers: the start of the chain each running timer callback belongs to.
    // A short timer that is not waited for (a chain past its time, an
    // interval) still keeps the page from counting as settled at once.
    const timers = new Map();
    let chainStart = null;
    let ticking = 0;
    const tick = () => {
        let open = true;
        ++ticking;
        return () => {
            if (open) {
                open = false;
                --ticking;
            }
        };
    };
    window.setTimeout = new Proxy(window.setTimeout, {
        apply(target, self, list) {
            const delay = Math.max(0, Number(list[1]) || 0);
            const callback = list[0];
            if (typeof callback !== 'function')
                return Reflect.apply(target, self, list);
            const now = performance.now();
            const start = chainStart === null ? now : chainStart;
            // A timer beyond the chain's time still carries the chain on.
            const end = now + delay - start <= args.timerMs ? track(0)
                        : delay <= args.timerMs               ? tick()
                                                              : null;
            let id = 0;
            const copy = Array.from(list);
            copy[0] = function () {
                timers.delete(id);
                const outer = chainStart;
                chainStart = start;
                try {
                    return Reflect.apply(callback, this, arguments);
                } finally {
                    chainStart = outer;
                    if (end)
                        end();
                }
            };
            id = Reflect.apply(target, self, copy);
            if (end)
                timers.set(id, end);
            return id;
        },
    });
    window.setInterval = new Proxy(window.setInterval, {
        apply(target, self, list) {
            const id = Reflect.apply(target, self, list);
            if (Math.max(0, Number(list[1]) || 0) <= args.timerMs)
                timers.set(id, tick());
            return id;
        },
    });
    // Either clears a timer of either kind.
    const clearTimer = {
        apply(target, self, list) {
            const end = timers.get(list[0]);
            if (end) {
                timers.delete(list[0]);
                end();
            }
            return Reflect.apply(target, self, list);
        },
    };
    window.clearTimeout = new Proxy(window.clearTimeout, clearTimer);
    window.clearInterval = new Proxy(window.clearInterval, clearTimer);

    // Scripts written as markup (innerHTML, outerHTML, insertAdjacentHTML)
    // never run, and so never load.
    const inert = new WeakSet();
    const markInert = (root) => {
        if (root && root.querySelectorAll)
            for (const script of root.querySelectorAll('script'))
                inert.add(script);
    };
    const wrapSetter = (proto, name, rootOf) => {
        const d = proto && Object.getOwnPropertyDescriptor(proto, name);
        if (!d || !d.set)
            return;
        Object.defineProperty(proto, name, Object.assign({}, d, {
            set(value) {
                const root = rootOf(this);
                d.set.call(this, value);
                markInert(root);
            },
        }));
    };
    wrapSetter(Element.prototype, 'innerHTML', (el) => el);
    wrapSetter(Element.prototype, 'outerHTML', (el) => el.parentNode);
    if (typeof ShadowRoot === 'function')
        wrapSetter(ShadowRoot.prototype, 'innerHTML', (root) => root);
    const insertAdjacentHTML = Element.prototype.insertAdjacentHTML;
    Element.prototype.insertAdjacentHTML = function (where, html) {
        const result = insertAdjacentHTML.call(this, where, html);
        markInert(this.parentNode || this);
        return result;
    };

    // Scripts and frames load on their own once in the document: only those
    // that will fire load or error are counted. A frame of another origin
    // is no part of the snapshot, and one that fails gives no sign at all;
    // a frame without an address of its own has loaded when it is added.
    const frameCounts = (node) => {
        if (node.loading === 'lazy')
            return false;
        if (node.localName === 'iframe' && node.hasAttribute('srcdoc'))
            return true;
        const src = node.src || '';
        if (!src || src.startsWith('about:') || src.startsWith('javascript:'))
            return false;
        try {
            return new URL(src, document.baseURI).origin === location.origin;
        } catch (e) {
            return false;
        }
    };
    // The types of script a browser runs, and so fetches; any other type
    // (a template, another language, a type with parameters) is never
    // fetched and fires nothing. A language attribute counts only without
    // a type, as "text/" and its value untrimmed.
    const scriptTypes = new Set(['application/ecmascript', 'application/javascript',
        'application/x-ecmascript', 'application/x-javascript', 'text/ecmascript',
        'text/javascript', 'text/javascript1.0', 'text/javascript1.1', 'text/javascript1.2',
        'text/javascript1.3', 'text/javascript1.4', 'text/javascript1.5', 'text/jscript',
        'text/livescript', 'text/x-ecmascript', 'text/x-javascript', 'module', 'importmap']);
    const trimAscii = (s) => s.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '');
    const scriptRuns = (node) => {
        const type = node.getAttribute('type');
        const language = node.getAttribute('language');
        if (type === '' || (type === null && !language))
            return true;
        const text = type !== null ? trimAscii(type) : 'text/' + language;
        return scriptTypes.has(text.toLowerCase());
    };
    const loads = (node) => {
        if (node.nodeType !== 1 || !node.isConnected)
            return false;
        const name = node.localName;
        if (name === 'iframe' || name === 'frame')
            return frameCounts(node);
        return name === 'script' && node.hasAttribute('src') && !node.noModule &&
               !inert.has(node) && scriptRuns(node);
    };
    const watched = new WeakSet();
    const loading = new Map();
    function watchLoad(node) {
        if (watched.has(node) || !loads(node))
            return;
        watched.add(node);
        const done = track(0);
        const end = () => {
            loading.delete(node);
            done();
        };
        loading.set(node, end);
        node.addEventListener('load', end, {once: true});
        node.addEventListener('error', end, {once: true});
        if (node.localName === 'iframe' || node.localName === 'frame')
            nativeSetTimeout(() => {
                if (loading.has(node) && !frameArriving(node))
                    end();
            }, args.requestMs);
    }
    // A frame whose load was refused (a redirect to a local file, say) fires
    // no load and keeps its first, empty document; so does one whose server
    // has not answered in that time, which is no content on its way either.
    // A frame that has its document is waited for until it loads.
    function frameArriving(node) {
        try {
            const doc = node.contentDocument;
            return !!doc && !(doc.URL === 'about:blank' && doc.readyState === 'complete');
        } catch (e) {
            return false; // gone to another origin: no part of the snapshot
        }
    }
    // An element taken out of the document before it loaded never will.
    function endRemovedLoads() {
        for (const [node, end] of Array.from(loading))
            if (!node.isConnected)
                end();
    }

    // Changes of inline style, of the attributes of drawings (animations)
    // and of the engine's outline are no change of the content.
    const isOutline = (node) => node.nodeType === 1 && node.localName === 'linkvane-outline';
    const htmlNs = 'http://www.w3.org/1999/xhtml';
    const matters = (record) => {
        if (record.type === 'attributes')
            return record.attributeName !== 'style' && !isOutline(record.target) &&
                   (record.target.namespaceURI === htmlNs || record.attributeName === 'href');
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.length === 0 || !nodes.every(isOutline);
    };
    const observer = new MutationObserver((records) => {
        let changed = false;
        let content = false;
        let removed = false;
        for (const record of records) {
            if (record.removedNodes.length)
                removed = true;
            if (!matters(record))
                continue;
            changed = true;
            // Other attributes change how content shows, not what it is.
            if (record.type !== 'attributes' || record.attributeName === 'href' ||
                record.attributeName === 'src')
                content = true;
            for (const node of record.addedNodes) {
                watchLoad(node);
                if (node.nodeType === 1 && node.firstElementChild)
                    for (const inner of node.querySelectorAll('script[src],iframe,frame'))
                        watchLoad(inner);
            }
        }
        if (removed && loading.size)
            endRemovedLoads();
        if (changed) {
            touch();
            if (loadEnded)
                busy = true;
        }
        if (content) {
            ++contentChanges;
            if (parsed)
                scriptChanged = true;
        }
    });
    const observed = {subtree: true, childList: true, attributes: true, characterData: true};
    observer.observe(document, observed);
    // Content in open shadow trees is part of the page too.
    if (typeof Element.prototype.attachShadow === 'function') {
        const attachShadow = Element.prototype.attachShadow;
        Element.prototype.attachShadow = function (init) {
            const root = attachShadow.call(this, init);
            if (init && init.mode === 'open')
                observer.observe(root, observed);
            return root;
        };
    }

    // Scrolling. Each step moves the page and gives it two frames to show
    // what it moved to and to call its observers and listeners; a step that
    // set off anything (new content, a request, a timer) is followed by the
    // page's quiet period, one that did not by the next step at once.
    // - "always": a screen at a time, until a step at the end of the page
    //   brings nothing new;
    // - "auto": only a page that can react (it listens to its scrolling,
    //   an IntersectionObserver or a lazy element waits below the window,
    //   or a script changed it after it was parsed); each watched element
    //   below the window is brought into view in turn, then the end of the
    //   page, until a step at the end brings nothing new.
    // Either way at most maxScrollSteps steps and not past boundMs, then
    // back to the top.
    const maxScrollSteps = 50;
    const fallbackFrameMs = 250;
    let scrolled = false;
    let scrolling = false;

    const pageRoot = () => document.scrollingElement || document.documentElement;
    const atEnd = () => window.scrollY + window.innerHeight >= pageRoot().scrollHeight - 1;

    // Elements below the window that may load when they come into view, in
    // the order they come: those observers watch, and lazy frames (a lazy
    // image brings no content a step would wait for).
    function waitingBelow(seen, images) {
        const found = [];
        const add = (element) => {
            if (!element || !element.isConnected || seen.has(element))
                return;
            const top = element.getBoundingClientRect().top;
            if (top >= window.innerHeight)
                found.push({element: element, top: top});
        };
        for (const targets of observing.values())
            for (const element of targets)
                add(element);
        for (const element of document.querySelectorAll(
                 images ? '[loading="lazy" i]' : 'iframe[loading="lazy" i]'))
            add(element);
        found.sort((x, y) => x.top - y.top);
        return found.map((f) => f.element);
    }

    function reacts() {
        return scrollHooks.size > 0 || scrollHandlerSet() || scriptChanged ||
               waitingBelow(new WeakSet(), true).length > 0;
    }

    // Calls next once the page has drawn two frames (or after a while, for
    // a page that draws none).
    function afterFrames(next) {
        let done = false;
        const once = () => {
            if (!done) {
                done = true;
                next();
            }
        };
        nativeRequestFrame(() => nativeRequestFrame(() => nativeSetTimeout(once, 0)));
        nativeSetTimeout(once, fallbackFrameMs);
    }

    // What a step may bring: content, requests or timers, a longer page.
    const mark = () => ({content: contentChanges, begun: begun,
                         height: pageRoot().scrollHeight});
    const brought = (before) => contentChanges !== before.content || begun !== before.begun ||
                                pending > 0 || pageRoot().scrollHeight > before.height;

    // Moves the page one step on (seen: the watched elements brought into
    // view already); null when there is nowhere to go.
    function moveOn(mode, seen) {
        if (mode !== 'always') {
            const target = waitingBelow(seen, false)[0];
            if (target) {
                seen.add(target);
                const top = target.getBoundingClientRect().top;
                window.scrollBy(0, Math.max(1, top - window.innerHeight / 2));
                return {end: false};
            }
        }
        if (atEnd())
            return null;
        window.scrollBy(0, mode === 'always' ? window.innerHeight : pageRoot().scrollHeight);
        return {end: atEnd()};
    }

    // Calls next once nothing is in flight and nothing has changed for
    // quietMs, or late at the deadline.
    function whenQuiet(quietMs, deadline, next, late) {
        const look = () => {
            if (performance.now() >= deadline)
                late();
            else if (pending > 0 || performance.now() - last < quietMs)
                nativeSetTimeout(look, 20);
            else
                next();
        };
        look();
    }

    function scroll(mode, quietMs, boundMs) {
        if (scrolled || mode === 'never')
            return false;
        scrolled = true;
        const root = pageRoot();
        // A page that fits in the window shows all it has already.
        if (!root || window.innerHeight <= 0 ||
            (window.scrollY === 0 && root.scrollHeight <= window.innerHeight + 1))
            return false;
        if (mode !== 'always' && !reacts())
            return false;
        quietMs = Number(quietMs) >= 0 ? Number(quietMs) : 300;
        const deadline = performance.now() + (Number(boundMs) > 0 ? Number(boundMs) : 10000);
        const seen = new WeakSet();
        let steps = 0;
        let back = false;
        scrolling = true;
        const finish = () => {
            if (back) {
                scrolling = false;
                return;
            }
            back = true;
            const before = mark();
            window.scrollTo(0, 0);
            afterFrames(() => (brought(before) ? quietThen(finish) : finish()));
        };
        // Waits for the page's quiet period when something is going on.
        const quietThen = (next) => whenQuiet(quietMs, deadline, next, () => {
            back = true;
            finish();
        });
        const step = () => {
            if (++steps > maxScrollSteps || performance.now() >= deadline)
                return finish();
            const before = mark();
            const moved = moveOn(mode, seen);
            if (!moved)
                return finish();
            afterFrames(() => {
                if (brought(before))
                    quietThen(step);
                else if (moved.end && atEnd())
                    finish();
                else
                    step();
            });
        };
        step();
        return true;
    }

    function own() {
        // Asked in a task of its own: a load event that has fired has ended.
        // (A frame's first empty document may have fired its own before
        // this script listened.)
        return {pending: pending + (scrolling ? 1 : 0), idleMs: performance.now() - last,
                quiet: busy || !(loadFired || document.readyState === 'complete') || ticking > 0};
    }

    const settle = {
        own: own,
        scroll: scroll,
        state() {
            const out = own();
            // Same-origin frames keep their own count; other origins cannot
            // be read and count as settled.
            const seen = new Set();
            const walk = (win) => {
                for (let i = 0; i < win.frames.length; ++i) {
                    let child = null;
                    try {
                        child = win.frames[i].__linkvaneSettle || null;
                        if (child && !seen.has(child)) {
                            seen.add(child);
                            const s = child.own();
                            out.pending += s.pending;
                            out.idleMs = Math.min(out.idleMs, s.idleMs);
                            out.quiet = out.quiet || s.quiet;
                            walk(win.frames[i]);
                        }
                    } catch (e) {
                        // another origin
                    }
                }
            };
            walk(window);
            return out;
        },
    };
    Object.defineProperty(window, '__linkvaneSettle', {value: settle});
})
