// Serializes the live page for the document model of the browser engine.
//
// Runs in the engine's own script world, so page scripts can neither see nor
// disturb the state kept here. Called as a function with one JSON argument:
//   { token: "<token of the snapshot the engine holds>", generation: <number>,
//     force: <bool>, numbered: <bool>, idAttribute: "<attribute name>",
//     maxChars: <number> }
// Answers { unchanged: true } when neither the page nor any readable frame
// changed since that snapshot (and force is false), else
//   { token, generation,
//     docs: [ { url, fallbackBase, html, frameIndex, count, numbered, charset, cut } ] }
// The documents' texts together hold at most maxChars characters (when it is
// given): a text past them is cut before a tag and marked cut, and the
// documents after it are left out.
// docs[0] is the page, each further entry the document of a FRAME or IFRAME
// element; frameIndex is that element's index among the elements of the
// document listed before it (in docs, "parent"). Frames of another origin
// cannot be read and are left out.
//
// For each document, lists[document's position in docs] keeps its live
// elements in document order, so that a click on the snapshot reaches the
// live element by its index. Two ways of serializing:
// - the browser's own serializer (fast); the engine checks that parsing the
//   text gives as many elements as the page holds (count), so that an
//   element's position in the parsed document is its index;
// - numbered (when that check failed, the page is not HTML, or it holds open
//   shadow trees): every element carries idAttribute with its index, so the
//   engine finds the index even where the parser rebuilds the tree
//   differently.
// The content of an open shadow tree is written under its host, before the
// host's own children, as a browser renders it; closed shadow trees stay
// unseen, as they are to the page.
(function (args) {
    'use strict';
    const maxDocuments = 64;

    // Changes of inline style (animations) leave the snapshot as good as it
    // was, and so do the outline elements of the workbench script.
    const outlineTag = 'linkvane-outline';
    const isOutline = (node) => node.nodeType === 1 && node.localName === outlineTag;
    const matters = (record) => {
        if (record.type === 'attributes')
            return record.attributeName !== 'style' && !isOutline(record.target);
        if (record.type !== 'childList')
            return true;
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.length === 0 || !nodes.every(isOutline);
    };

    let state = window.__linkvaneSnapshot;
    if (!state) {
        state = {
            token: String(Date.now()) + '.' + String(Math.random()).slice(2),
            generation: 0,
            dirty: true,
            lists: [],
            documents: [],
            observed: new WeakSet(),
            observer: null,
            shadowCounts: [],
        };
        state.observer = new MutationObserver(function (records) {
            if (records.some(matters))
                state.dirty = true;
        });
        window.__linkvaneSnapshot = state;
    }

    function observe(doc) {
        if (state.observed.has(doc))
            return;
        state.observed.add(doc);
        state.observer.observe(doc, {
            subtree: true,
            childList: true,
            attributes: true,
            characterData: true,
        });
    }

    // The open shadow roots of a document, nested ones included.
    function shadowRootsOf(doc) {
        const roots = [];
        const scopes = [doc];
        for (let i = 0; i < scopes.length; ++i) {
            for (const element of scopes[i].querySelectorAll('*')) {
                const root = element.shadowRoot;
                if (root) {
                    roots.push(root);
                    scopes.push(root);
                }
            }
        }
        return roots;
    }

    function frameDocument(frame) {
        try {
            return frame.contentDocument || null;
        } catch (e) {
            return null;
        }
    }

    // The readable documents of the page and their frame elements, breadth first.
    function readableDocuments() {
        const found = [{doc: document, parent: -1, frame: null}];
        for (let i = 0; i < found.length && found.length < maxDocuments; ++i) {
            const frames = found[i].doc.querySelectorAll('iframe,frame');
            for (const frame of frames) {
                const d = frameDocument(frame);
                if (d && found.length < maxDocuments)
                    found.push({doc: d, parent: i, frame: frame});
            }
        }
        return found;
    }

    // Shadow roots declared in markup with shadowrootmode, which this
    // engine's parser leaves as templates: attached here as a browser that
    // knows them attaches them while it parses (the first template of a
    // host that has no shadow root yet; nested ones in the trees made).
    // Roots holds doc's open shadow roots; those made are added to it.
    function attachDeclaredShadowRoots(doc, roots) {
        const scopes = [doc, ...roots];
        for (let i = 0; i < scopes.length; ++i) {
            for (const template of scopes[i].querySelectorAll('template[shadowrootmode]')) {
                const host = template.parentNode;
                const mode = template.getAttribute('shadowrootmode').toLowerCase();
                if (!(host instanceof Element) || host.shadowRoot ||
                    (mode !== 'open' && mode !== 'closed'))
                    continue;
                let root = null;
                try {
                    root = host.attachShadow({mode: mode});
                } catch (e) {
                    continue; // no host for a shadow root, or it has a closed one
                }
                root.appendChild(template.content);
                template.remove();
                if (mode === 'open') {
                    scopes.push(root);
                    roots.push(root);
                }
            }
        }
    }

    const found = readableDocuments();
    for (const f of found) {
        f.shadowRoots = shadowRootsOf(f.doc);
        attachDeclaredShadowRoots(f.doc, f.shadowRoots);
    }
    if (!state.dirty && state.observer.takeRecords().some(matters))
        state.dirty = true;
    if (!state.dirty && (found.length !== state.documents.length ||
                         found.some((f, i) => f.doc !== state.documents[i])))
        state.dirty = true;
    // A shadow tree attached since changes nothing the observer sees.
    if (!state.dirty &&
        found.some((f, i) => f.shadowRoots.length !== state.shadowCounts[i]))
        state.dirty = true;
    if (!args.force && !state.dirty && args.token === state.token &&
        args.generation === state.generation)
        return {unchanged: true};

    const textEscapes = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '\u00a0': '&nbsp;'};
    const attrEscapes = {'&': '&amp;', '"': '&quot;', '\u00a0': '&nbsp;'};
    const escapeText = (s) => s.replace(/[&<>\u00a0]/g, (c) => textEscapes[c]);
    const escapeAttr = (s) => s.replace(/[&"\u00a0]/g, (c) => attrEscapes[c]);

    // The parser must build the tree in the page's mode: in quirks mode a
    // TABLE may sit inside a P, in standards mode it closes the P.
    function doctypeOf(doc) {
        return doc.compatMode === 'BackCompat' ? '' : '<!DOCTYPE html>';
    }

    // The browser's serializer. In a page that runs scripts NOSCRIPT holds its
    // content as text and writes it out as it is; a parser reads that back
    // as elements, so that text is escaped here. Answers null when the text
    // cannot be found where it must be.
    function serializeNative(doc) {
        const root = doc.documentElement;
        if (!root)
            return '';
        let html = root.outerHTML;
        const noscripts = doc.getElementsByTagName('noscript');
        let out = '';
        let cursor = 0;
        for (const ns of noscripts) {
            if (ns.firstElementChild)
                continue; // scripts are off: its content is elements
            const text = ns.textContent;
            if (!/[<&]/.test(text))
                continue;
            const outer = ns.outerHTML;
            const at = html.indexOf(outer, cursor);
            if (at < 0)
                return null;
            const startTag = outer.length - text.length - '</noscript>'.length;
            out += html.slice(cursor, at) + outer.slice(0, startTag) + escapeText(text) +
                   '</noscript>';
            cursor = at + outer.length;
        }
        if (cursor > 0)
            html = out + html.slice(cursor);
        return doctypeOf(doc) + html;
    }

    const voidTags = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed',
        'frame', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param', 'source', 'track',
        'wbr']);
    // Elements whose text the parser reads raw. NOSCRIPT is not among them:
    // its content is written as escaped text (see above).
    const rawTags = new Set(['style', 'script', 'xmp', 'iframe', 'noembed', 'noframes',
        'plaintext']);
    // Raw text may not close its element early.
    const escapeRaw = (s, tag) => s.replace(new RegExp('</(' + tag + ')', 'gi'), '<\\/$1');

    // The nodes written under node: the content of its open shadow tree,
    // then its own children.
    function childrenOf(node) {
        const root = node.shadowRoot;
        if (!root || !root.firstChild)
            return node.childNodes;
        return [...root.childNodes, ...node.childNodes];
    }

    // Writes every element with its index, without recursion; elements gets
    // the live elements in the same order.
    function serializeNumbered(doc, elements) {
        const idAttribute = args.idAttribute;
        let out = doctypeOf(doc);
        if (!doc.documentElement)
            return out;
        // Each level: the nodes to write and the tag that closes them.
        const stack = [{nodes: [doc.documentElement], next: 0, tag: null}];
        while (stack.length) {
            const level = stack[stack.length - 1];
            if (level.next >= level.nodes.length) {
                stack.pop();
                if (level.tag)
                    out += '</' + level.tag + '>';
                continue;
            }
            const node = level.nodes[level.next++];
            switch (node.nodeType) {
            case Node.ELEMENT_NODE: {
                const tag = node.localName;
                out += '<' + tag;
                for (const a of node.attributes)
                    if (a.name !== idAttribute)
                        out += ' ' + a.name + '="' + escapeAttr(a.value) + '"';
                out += ' ' + idAttribute + '="' + elements.length + '">';
                elements.push(node);
                if (voidTags.has(tag))
                    break;
                if (rawTags.has(tag)) {
                    out += escapeRaw(node.textContent, tag) + '</' + tag + '>';
                    break;
                }
                // TEMPLATE content is not part of the document's tree.
                const children = tag === 'template' ? [] : childrenOf(node);
                if (!children.length) {
                    out += '</' + tag + '>';
                    break;
                }
                stack.push({nodes: children, next: 0, tag: tag});
                break;
            }
            case Node.TEXT_NODE:
                out += escapeText(node.data);
                break;
            case Node.COMMENT_NODE:
                out += '<!--' + node.data.replace(/--!?>/g, '-- >') + '-->';
                break;
            default:
                break;
            }
        }
        return out;
    }

    // The index of element in list (document order), by bisection.
    function indexIn(list, element) {
        let lo = 0;
        let hi = list.length - 1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            const item = list[mid];
            if (item === element)
                return mid;
            if (item.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }

    // The outline is no part of the page: it is taken out while the page is
    // read and put back before anything is drawn.
    const outlines = [];
    for (const f of found)
        for (const node of f.doc.querySelectorAll(outlineTag))
            outlines.push({node: node, parent: node.parentNode, next: node.nextSibling});
    for (const o of outlines)
        o.node.remove();

    const docs = [];
    const lists = [];
    let chars = 0;
    for (const f of found) {
        const doc = f.doc;
        const isHtml = doc.documentElement instanceof HTMLElement;
        // Past maxChars a document is listed without its text.
        const spent = args.maxChars > 0 && chars >= args.maxChars;
        // The browser's serializer leaves shadow trees out.
        let html = spent ? '' : args.numbered || !isHtml || f.shadowRoots.length ? null
                                                                                 : serializeNative(doc);
        let list;
        const numbered = html === null || spent;
        if (spent) {
            list = [];
        } else if (numbered) {
            list = [];
            html = serializeNumbered(doc, list);
        } else {
            list = doc.querySelectorAll('*');
        }
        // Frames are few; a list with shadow content is in no document order.
        const parentList = f.parent < 0 ? null : lists[f.parent];
        const frameIndex = !parentList ? -1
                           : Array.isArray(parentList) ? parentList.indexOf(f.frame)
                                                       : indexIn(parentList, f.frame);
        let cut = spent;
        if (!spent && args.maxChars > 0 && html.length > args.maxChars - chars) {
            const tag = html.lastIndexOf('<', Math.max(0, args.maxChars - chars));
            html = html.slice(0, Math.max(0, tag));
            cut = true;
        }
        chars += html.length;
        // A frame's document without an address of its own resolves its
        // links against its parent's base URL.
        const fallbackBase = f.frame && (doc.URL === 'about:srcdoc' || doc.URL === 'about:blank')
                                 ? f.frame.ownerDocument.baseURI : '';
        docs.push({url: doc.URL, fallbackBase: fallbackBase, html: html, frameIndex: frameIndex,
                   parent: f.parent,
                   count: list.length, numbered: numbered, charset: doc.characterSet, cut: cut});
        lists.push(list);
        observe(doc);
        for (const root of f.shadowRoots)
            observe(root);
    }

    for (const o of outlines.reverse())
        if (o.parent.isConnected)
            o.parent.insertBefore(o.node, o.next && o.next.parentNode === o.parent ? o.next : null);

    state.lists = lists;
    state.documents = found.map((f) => f.doc);
    state.shadowCounts = found.map((f) => f.shadowRoots.length);
    state.dirty = false;
    state.observer.takeRecords();
    state.generation += 1;
    return {token: state.token, generation: state.generation, docs: docs};
})
