// Keeps track of what the browser engine waits for before it counts a page
// as settled: the requests the page has in flight and the time of its last
// change.
//
// Installed in every frame when its document is created, in the page's own
// world, before the page's scripts run, since it has to see their fetch()
// and XMLHttpRequest calls. Argument: { timerMs, requestMs }. Counted as in
// flight:
// - fetch() until it answers or fails, XMLHttpRequest until loadend (or
//   until open() drops it), each for at most requestMs: a request that long
//   unanswered is a long poll or a stream, not content on its way;
// - scripts added to the document until they load or fail, and frames of
//   the page's own origin (the only ones a snapshot can read) until they
//   load (a frame that has no document of its own after requestMs, for at
//   most that long); neither once it has left the document, nor a script that will
//   never run (one written with innerHTML and the like);
// - a timer (setTimeout) due within timerMs until it has run or is cleared,
//   so that content a script adds a moment after the load is waited for. A
//   timer set by such a timer continues its chain, which is waited for only
//   up to timerMs from its start: a polling loop does not hold the page.
//   Longer timers and setInterval are not counted.
// Open WebSocket and EventSource connections are not requests in flight.
// Changes of presentation are no change: inline style, the attributes of
// SVG and MathML drawings (animations), the engine's own outline.
//
// The engine asks the main frame's window.__linkvaneSettle.state():
//   { pending: requests in flight (readable frames included),
//     idleMs: milliseconds since the last change of a document or the end
//             of a request, the least of all readable frames }
// and window.__linkvaneSettle.scroll() scrolls the page through once, from
// top to bottom and back, so that content loaded on visibility or on
// scrolling arrives (the scroll counts as in flight until it is done); it
// answers false when there was nothing to scroll (the page fits in the
// window, or was scrolled through already).
(function (args) {
    'use strict';
    if (window.__linkvaneSettle)
        return;

    // The page's own functions, kept before it can replace them.
    const nativeSetTimeout = window.setTimeout.bind(window);
    const nativeClearTimeout = window.clearTimeout.bind(window);

    let pending = 0;
    let last = performance.now();
    const touch = () => {
        last = performance.now();
    };

    // One request in flight; the function answered ends it (once). With a
    // limit, it ends by itself after that many milliseconds.
    function track(limitMs) {
        let open = true;
        let limit = 0;
        ++pending;
        touch();
        const end = () => {
            if (!open)
                return;
            open = false;
            if (limit)
                nativeClearTimeout(limit);
            --pending;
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

    // Timers: the start of the chain each running timer callback belongs to.
    const timers = new Map();
    let chainStart = null;
    window.setTimeout = new Proxy(window.setTimeout, {
        apply(target, self, list) {
            const delay = Math.max(0, Number(list[1]) || 0);
            const callback = list[0];
            if (typeof callback !== 'function')
                return Reflect.apply(target, self, list);
            const now = performance.now();
            const start = chainStart === null ? now : chainStart;
            // A timer beyond the chain's time still carries the chain on.
            const end = now + delay - start > args.timerMs ? null : track(0);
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
    window.clearTimeout = new Proxy(window.clearTimeout, {
        apply(target, self, list) {
            const end = timers.get(list[0]);
            if (end) {
                timers.delete(list[0]);
                end();
            }
            return Reflect.apply(target, self, list);
        },
    });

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
    const loads = (node) => {
        if (node.nodeType !== 1 || !node.isConnected)
            return false;
        const name = node.localName;
        if (name === 'iframe' || name === 'frame')
            return frameCounts(node);
        if (name !== 'script' || !node.src || node.noModule || inert.has(node))
            return false;
        const type = (node.type || '').trim().toLowerCase();
        return type === '' || type === 'module' || type.includes('javascript');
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
        let removed = false;
        for (const record of records) {
            if (record.removedNodes.length)
                removed = true;
            if (!matters(record))
                continue;
            changed = true;
            for (const node of record.addedNodes) {
                watchLoad(node);
                if (node.nodeType === 1 && node.firstElementChild)
                    for (const inner of node.querySelectorAll('script[src],iframe,frame'))
                        watchLoad(inner);
            }
        }
        if (removed && loading.size)
            endRemovedLoads();
        if (changed)
            touch();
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

    // Scrolls through the page once: a screen at a time, each given a
    // moment to load what it shows, then back to the top.
    const scrollStepMs = 100;
    const maxScrollSteps = 50;
    let scrolled = false;
    function scroll() {
        if (scrolled)
            return false;
        scrolled = true;
        const root = document.scrollingElement || document.documentElement;
        // A page that fits in the window shows all it has already: there is
        // nothing to wait for.
        if (!root || window.innerHeight <= 0 ||
            (window.scrollY === 0 && root.scrollHeight <= window.innerHeight + 1))
            return false;
        const end = track(0);
        let steps = 0;
        const step = () => {
            const height = window.innerHeight;
            if (!root || height <= 0 || steps >= maxScrollSteps ||
                window.scrollY + height >= root.scrollHeight - 1) {
                window.scrollTo(0, 0);
                end();
                return;
            }
            ++steps;
            window.scrollBy(0, height);
            nativeSetTimeout(step, scrollStepMs);
        };
        nativeSetTimeout(step, scrollStepMs);
        return true;
    }

    function own() {
        return {pending: pending, idleMs: performance.now() - last};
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
