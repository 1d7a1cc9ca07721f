// Fixtures of the browser tests: pictures, a fake picture host with its search page, and the panel's server.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const zlib = require("zlib");
const { spawn, execFileSync } = require("child_process");

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

// An RGB PNG whose pixel (x, y) is colour(x, y) = [r, g, b].
function png(width, height, colour) {
    const raw = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; y++) {
        const row = y * (width * 3 + 1);
        for (let x = 0; x < width; x++) {
            const [r, g, b] = colour(x, y);
            raw[row + 1 + x * 3] = r;
            raw[row + 2 + x * 3] = g;
            raw[row + 3 + x * 3] = b;
        }
    }
    const chunk = (type, data) => {
        const length = Buffer.alloc(4);
        length.writeUInt32BE(data.length);
        const typed = Buffer.concat([Buffer.from(type, "ascii"), data]);
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(crc32(typed));
        return Buffer.concat([length, typed, crc]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", zlib.deflateSync(raw)),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

// 400 × 300 pictures that look and hash differently.
const pictures = {
    "moss.png": png(400, 300, (x, y) => [40 + ((x * 3) % 60), 120 + Math.round((y / 300) * 100), 50]),
    "moss-cover.png": png(400, 300, (x, y) => {
        const dx = x - 200, dy = y - 150;
        const ring = Math.floor(Math.sqrt(dx * dx + dy * dy) / 25) % 2;
        return ring ? [150, 60, 200] : [250, 220, 90];
    }),
    "sky.png": png(400, 300, (x, y) => [60, 110 + Math.round((x / 400) * 100), 170 + Math.round((y / 300) * 80)]),
    "lantern.png": png(400, 300, (x, y) => {
        const dx = x - 140, dy = y - 130;
        const d = Math.sqrt(dx * dx + dy * dy);
        return d < 90 ? [255, 170 - Math.round(d), 40] : [30, 25, 45 + Math.round(y / 10)];
    }),
    "twins.png": png(400, 300, (x, y) => ((Math.floor(x / 50) + Math.floor(y / 50)) % 2 ? [220, 40, 60] : [240, 240, 240])),
};

// The query that the fake store and encyclopedia searches answer with hits; others find nothing.
const storeQuery = "Lantern Glow";
const storeFolder = "https://store-cdn.test/apps/7/";

// Picture files under /pictures/, a search result page whose hits depend on the query ("nothing": no hits,
// "broken": the connection is cut), and the store's and the encyclopedia's search APIs.
async function startPictureHost() {
    const searches = [];
    const serviceSearches = [];
    let base = "";
    const results = (query) =>
        query.includes("nothing") ? [] : query.includes("cover") ? ["moss-cover.png", "sky.png"] : ["moss.png", "sky.png", "lantern.png"];
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://127.0.0.1");
        if (url.pathname.startsWith("/pictures/") && pictures[url.pathname.slice(10)]) {
            response.writeHead(200, { "Content-Type": "image/png" });
            response.end(pictures[url.pathname.slice(10)]);
        } else if (url.pathname === "/search") {
            const query = url.searchParams.get("q") ?? "";
            searches.push(query);
            // A search page that breaks off before answering.
            if (query.includes("broken")) return request.socket.destroy();
            const divs = results(query).map(
                (name) => `<div class="rg_meta">${JSON.stringify({ ou: `${base}/pictures/${name}` })}</div>`,
            );
            response.writeHead(200, { "Content-Type": "text/html" });
            response.end(`<html><body>${divs.join("\n")}</body></html>`);
        } else if (url.pathname === "/api/storesearch/") {
            const term = url.searchParams.get("term");
            serviceSearches.push(["store", term]);
            const items = term === storeQuery ? [{ type: "app", name: "Lantern Glow", id: 7, tiny_image: `${storeFolder}capsule_231x87.jpg?t=1` }] : [];
            response.writeHead(200, { "Content-Type": "application/json" });
            response.end(JSON.stringify({ total: items.length, items }));
        } else if (url.pathname === "/w/api.php") {
            const term = url.searchParams.get("gsrsearch");
            serviceSearches.push(["encyclopedia", term]);
            const pages = [
                { title: "Lantern Glow (game)", index: 2, original: { source: `${base}/pictures/missing.png`, width: 9, height: 9 } },
                { title: "Lantern Glow", index: 1, original: { source: `${base}/pictures/twins.png`, width: 400, height: 300 } },
            ];
            response.writeHead(200, { "Content-Type": "application/json" });
            response.end(JSON.stringify(term === storeQuery ? { batchcomplete: true, query: { pages } } : { batchcomplete: true }));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    return { base, searches, serviceSearches, close: () => new Promise((resolve) => server.close(resolve)) };
}

function writeFile(file, content) {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, content);
}

// One definition of the games list: name, executable, identifier file, icon region, icon address.
function definition(name, executable, identifier, imageID, [left, top, size], url) {
    return [name, executable, identifier, `${imageID}_${left}_${top}_${size}_${size}`, url].join("\n") + "\n";
}

// Starts panel_server for the home directory (`extra`: more arguments); resolves with its port.
function startPanelServer(program, home, searchBase, extra = []) {
    const child = spawn(program, [searchBase, ...extra], {
        env: { ...process.env, HOME: home },
        stdio: ["pipe", "pipe", "inherit"],
    });
    const output = [];
    child.stdout.setEncoding("utf8");
    const port = new Promise((resolve, reject) => {
        let buffered = "";
        child.stdout.on("data", (text) => {
            output.push(text);
            buffered += text;
            const line = buffered.split("\n")[0];
            if (buffered.includes("\n") && /^\d+$/.test(line)) resolve(Number(line));
            else if (buffered.includes("\n")) reject(new Error(`panel_server: ${buffered}`));
        });
        child.on("exit", (code) => reject(new Error(`panel_server ended with ${code}: ${output.join("")}`)));
    });
    const stop = () =>
        new Promise((resolve) => {
            if (child.exitCode !== null) return resolve(child.exitCode);
            const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
            child.on("exit", (code) => {
                clearTimeout(timer);
                resolve(code);
            });
            child.stdin.end();
        });
    return { port, stop, output };
}

// Presses Tab on the page until the focused element is named `name` (its accessible label or its text).
async function tabTo(page, name, presses = 200) {
    for (let i = 0; i < presses; i++) {
        await page.keyboard.press("Tab");
        const focused = await page.evaluate(() => {
            const e = document.activeElement;
            return e ? e.getAttribute("aria-label") ?? e.textContent : "";
        });
        if (focused === name) return;
    }
    throw new Error(`Tab never reached ${name}`);
}

function pictureIDs(program, files) {
    return execFileSync(program, ["hash", ...files], { encoding: "utf8" }).trim().split("\n");
}

module.exports = { png, pictures, storeQuery, storeFolder, startPictureHost, writeFile, definition, startPanelServer, pictureIDs, tabTo };
