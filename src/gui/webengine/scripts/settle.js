// Keeps track of what the browser engine waits for before it counts a page
// as settled: the requests the page has in flight and the time of its last
// change.
//
// Installed in every frame when its document is created, in the page's own
// world, before the page's scripts run, since it has to see their fetch()
// and XMLHttpRequest calls. Argument: { timerMs }. Counted as in flight:
// fetch() until it answers or fails, XMLHttpRequest until loadend, scripts
// and frames added to the document until they load or fail, and a timer
// (setTimeout) due within timerMs until it has run or is cleared, so that
// content a script adds a moment after the load is waited for (longer
// timers and setInterval are not). Open WebSocket and EventSource
// connections are not requests in flight; long polls are, until the
// engine's bound ends the wait.
//
// The engine asks the main frame's window.__linkvaneSettle.state():
//   { pending: requests in flight (readable frames included),
//     idleMs: milliseconds since the last change of a document or the end
//             of a request, the least of all readable frames }
(function (args) {
    'use strict';
    if (window.__linkvaneSettle)
        return;

    let pending = 0;
    let last = performance.now();
    const touch = () => {
        last = performance.now();
    };

    // One request in flight; the function answered ends it (once).
    function track() {
        let open = true;
        ++pending;
        touch();
        return () => {
            if (!open)
                return;
            open = false;
            --pending;
            touch();
        };
    }

    if (typeof window.fetch === 'function') {
        window.fetch = new Proxy(window.fetch, {
            apply(target, self, list) {
                const end = track();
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
        proto.send = new Proxy(proto.send, {
            apply(target, xhr, list) {
                const end = track();
                xhr.addEventListener('loadend', end);
                try {
                    return Reflect.apply(target, xhr, list);
                } catch (e) {
                    end();
                    throw e;
                }
            },
        });
    }

    const timers = new Map();
    window.setTimeout = new Proxy(window.setTimeout, {
        apply(target, self, list) {
            const delay = Number(list[1]) || 0;
            const callback = list[0];
            if (typeof callback !== 'function' || delay > args.timerMs)
                return Reflect.apply(target, self, list);
            const end = track();
            let id = 0;
            const copy = Array.from(list);
            copy[0] = function () {
                timers.delete(id);
                try {
                    return Reflect.apply(callback, this, arguments);
                } finally {
                    end();
                }
            };
            id = Reflect.apply(target, self, copy);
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

    // Scripts and frames load on their own once in the document: only those
    // that will fire load or error are counted.
    const loads = (node) => {
        if (node.nodeType !== 1 || !node.isConnected)
            return false;
        const name = node.localName;
        if (name === 'iframe' || name === 'frame')
            return true;
        if (name !== 'script' || !node.src || node.noModule)
            return false;
        const type = (node.type || '').trim().toLowerCase();
        return type === '' || type === 'module' || type.includes('javascript');
    };
    const watched = new WeakSet();
    function watchLoad(node) {
        if (watched.has(node) || !loads(node))
            return;
        watched.add(node);
        const end = track();
        node.addEventListener('load', end, {once: true});
        node.addEventListener('error', end, {once: true});
    }

    // Changes of inline style (animations) are no change of the content, and
    // neither is the outline the engine draws over the page.
    const isOutline = (node) => node.nodeType === 1 && node.localName === 'linkvane-outline';
    const matters = (record) => {
        if (record.type === 'attributes')
            return record.attributeName !== 'style' && !isOutline(record.target);
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.length === 0 || !nodes.every(isOutline);
    };
    const observer = new MutationObserver((records) => {
        let changed = false;
        for (const record of records) {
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
        if (changed)
            touch();
    });
    observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});

    function own() {
        return {pending: pending, idleMs: performance.now() - last};
    }

    const settle = {
        own: own,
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
