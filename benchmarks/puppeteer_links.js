// The puppeteer side of compare_puppeteer.sh: Debian's Chromium, driven by
// puppeteer-core, loads every address of LIST with CONCURRENCY pages at
// once (each page takes the next address when it is done; it waits as
// page.goto does by default, for the load event, or for WAIT_UNTIL, such as
// networkidle0) and writes, in the list's order, "page TAB address TAB
// text" for each A element that has an href.
//   node puppeteer_links.js LIST CONCURRENCY OUT [CHROMIUM]
const fs = require("fs");
const puppeteer = require("puppeteer-core");

async function main() {
    const [list, concurrency, out, chromium = "/usr/bin/chromium"] = process.argv.slice(2);
    const urls = fs.readFileSync(list, "utf8").split(/\r?\n/).filter((l) => l.trim());
    const browser = await puppeteer.launch({
        executablePath: chromium,
        headless: true,
        // Chromium's sandbox refuses to start as root.
        args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
    });
    const results = new Array(urls.length);
    let next = 0;
    async function worker() {
        const page = await browser.newPage();
        while (next < urls.length) {
            const i = next++;
            await page.goto(urls[i], {waitUntil: process.env.WAIT_UNTIL || "load"});
            // One evaluate in the page: $$eval first hands the elements
            // over as remote handles, a round trip the links do not need.
            const links = await page.evaluate(() =>
                Array.from(document.querySelectorAll("a[href]"), (a) => [a.href, a.innerText.trim()]));
            results[i] = links.map(([href, text]) => `${urls[i]}\t${href}\t${text}\n`).join("");
        }
        await page.close();
    }
    await Promise.all(Array.from({length: Number(concurrency)}, worker));
    await browser.close();
    fs.writeFileSync(out, results.join(""));
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
