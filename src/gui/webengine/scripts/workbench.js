// Outlines elements of the snapshot in the live page, and lets the user pick
// an element with the mouse.
//
// Runs in the engine's own script world, beside the snapshot script whose
// element lists (window.__linkvaneSnapshot.lists) it reads. Argument:
//   { op: 'outline', token, generation, items: [ { doc, index } ],
//     focus: { doc, index } or null }
//       outlines the live elements behind those snapshot elements (focus
//       more strongly, scrolled into view); an empty list removes the
//       outline. Answers false when the snapshot is not the page's current
//       one.
//   { op: 'pick', on: bool }  starts or ends pick mode: hovering outlines
//       the element under the pointer, a click picks it and is kept from
//       the page (no link is followed, no handler of the page runs).
//   { op: 'picked' }  answers the number of picks since pick mode began, or
//       -1 when the page is not in pick mode (a new page came).
//   { op: 'locate' }  answers { doc, index } of the last picked element in
//       the snapshot's lists, or null.
//
// The outline never changes the page's layout or its snapshot: it is drawn
// by one element per document, appended after BODY, out of the flow
// (absolute, zero-sized, no pointer events), whose boxes live in a closed
// shadow tree; the snapshot script takes these elements out while it
// serializes and ignores their changes (see OutlineTag).
(function (args) {
    'use strict';
    const OutlineTag = 'linkvane-outline';
    const maxBoxes = 5000;

    let wb = window.__linkvaneWorkbench;
    if (!wb) {
        wb = {
            hosts: new Set(),
            shadows: new WeakMap(),
            outlined: [],
            focus: null,
            hover: null,
            picking: false,
            picked: null,
            picks: 0,
            listening: new WeakSet(),
            frame: 0,
        };
        window.__linkvaneWorkbench = wb;
    }

    function documents() {
        const found = [document];
        for (let i = 0; i < found.length && found.length < 64; ++i) {
            for (const frame of found[i].querySelectorAll('iframe,frame')) {
                let d = null;
                try {
                    d = frame.contentDocument;
                } catch (e) {
                    d = null;
                }
                if (d)
                    found.push(d);
            }
        }
        return found;
    }

    const hostStyle = 'all:initial !important;display:block !important;' +
        'position:absolute !important;left:0 !important;top:0 !important;' +
        'width:0 !important;height:0 !important;margin:0 !important;padding:0 !important;' +
        'border:0 !important;overflow:visible !important;pointer-events:none !important;' +
        'z-index:2147483647 !important;';
    const boxStyles = {
        item: 'outline:2px solid #e8590c;background:rgba(255,146,43,0.15);',
        focus: 'outline:3px solid #c2255c;background:rgba(240,101,149,0.25);',
        hover: 'outline:2px dashed #1971c2;background:rgba(77,171,247,0.18);',
    };

    // The shadow tree of doc's outline element, made on first use.
    function shadowOf(doc) {
        for (const host of wb.hosts)
            if (host.ownerDocument === doc && host.isConnected)
                return wb.shadows.get(host);
        const root = doc.documentElement;
        if (!root)
            return null;
        const host = doc.createElement(OutlineTag);
        host.setAttribute('style', hostStyle);
        const shadow = host.attachShadow({mode: 'closed'});
        wb.shadows.set(host, shadow);
        wb.hosts.add(host);
        root.appendChild(host);
        listen(doc);
        return shadow;
    }

    function clearBoxes(kind) {
        for (const host of wb.hosts) {
            const shadow = wb.shadows.get(host);
            for (const box of Array.from(shadow.children))
                if (box.dataset.kind === kind)
                    box.remove();
        }
    }

    function place(box, element) {
        const host = box.getRootNode().host;
        const at = host.getBoundingClientRect();
        const r = element.getBoundingClientRect();
        box.style.cssText = 'position:absolute;box-sizing:border-box;pointer-events:none;' +
            'left:' + (r.left - at.left) + 'px;top:' + (r.top - at.top) + 'px;' +
            'width:' + r.width + 'px;height:' + r.height + 'px;' + boxStyles[box.dataset.kind];
    }

    function draw(element, kind) {
        if (!element || !element.isConnected || !element.getBoundingClientRect)
            return;
        const shadow = shadowOf(element.ownerDocument);
        if (!shadow)
            return;
        const box = element.ownerDocument.createElement('div');
        box.dataset.kind = kind;
        box.__element = element;
        shadow.appendChild(box);
        place(box, element);
    }

    // Boxes follow their elements when something scrolls or the size changes.
    function redraw() {
        wb.frame = 0;
        for (const host of wb.hosts) {
            if (!host.isConnected)
                continue;
            for (const box of wb.shadows.get(host).children)
                if (box.__element && box.__element.isConnected)
                    place(box, box.__element);
        }
    }
    function later() {
        if (!wb.frame)
            wb.frame = requestAnimationFrame(redraw);
    }

    function onHover(event) {
        if (!wb.picking)
            return;
        const target = event.target;
        if (!target || target.nodeType !== 1 || target === wb.hover)
            return;
        wb.hover = target;
        clearBoxes('hover');
        draw(target, 'hover');
    }
    function swallow(event) {
        if (!wb.picking)
            return;
        event.preventDefault();
        event.stopImmediatePropagation();
    }
    function onClick(event) {
        if (!wb.picking)
            return;
        swallow(event);
        if (event.target && event.target.nodeType === 1) {
            wb.picked = event.target;
            wb.picks += 1;
        }
    }

    function listen(doc) {
        if (wb.listening.has(doc))
            return;
        wb.listening.add(doc);
        const view = doc.defaultView;
        if (view) {
            view.addEventListener('scroll', later, {capture: true, passive: true});
            view.addEventListener('resize', later, {passive: true});
        }
        doc.addEventListener('mouseover', onHover, true);
        for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup', 'dblclick',
                            'auxclick', 'contextmenu'])
            doc.addEventListener(type, swallow, true);
        doc.addEventListener('click', onClick, true);
    }

    function liveElement(item) {
        const state = window.__linkvaneSnapshot;
        const list = state && state.lists[item.doc];
        return list ? list[item.index] : null;
    }

    switch (args.op) {
    case 'outline': {
        const state = window.__linkvaneSnapshot;
        clearBoxes('item');
        clearBoxes('focus');
        if (!state || state.token !== args.token || state.generation !== args.generation)
            return args.items.length === 0 && !args.focus;
        for (const item of args.items.slice(0, maxBoxes))
            draw(liveElement(item), 'item');
        if (args.focus) {
            const element = liveElement(args.focus);
            if (element && element.isConnected) {
                element.scrollIntoView({block: 'center', inline: 'nearest'});
                draw(element, 'focus');
                redraw();
            }
        }
        return true;
    }
    case 'pick':
        wb.picking = !!args.on;
        if (wb.picking) {
            wb.picks = 0;
            wb.picked = null;
        }
        wb.hover = null;
        clearBoxes('hover');
        if (wb.picking)
            for (const doc of documents())
                listen(doc);
        return true;
    case 'picked':
        return wb.picking ? wb.picks : -1;
    case 'locate': {
        const state = window.__linkvaneSnapshot;
        if (!state || !wb.picked || !wb.picked.isConnected)
            return null;
        for (let d = 0; d < state.lists.length; ++d) {
            const index = Array.prototype.indexOf.call(state.lists[d], wb.picked);
            if (index >= 0)
                return {doc: d, index: index};
        }
        return null;
    }
    default:
        return null;
    }
})
