// The administration panel end to end: Debian's Chromium, driven by playwright-core, against the real service
// (panel_server) with a temporary home, game directories made here, and a fake picture host on loopback.
"use strict";
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require(path.join(__dirname, "../../webclient/node_modules/playwright-core"));
const support = require("./support");

const program = process.env.PANEL_SERVER;
const artifacts = process.env.PANEL_ARTIFACTS || path.join(__dirname, "../../artifacts/panel");
const MiB = 1024 * 1024;
const green = "rgb(0, 255, 0)";
const red = "rgb(255, 0, 0)";
const grey = "rgb(128, 128, 128)";
const white = "rgb(255, 255, 255)";

const browserOptions = {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    ],
};

let temporary, home, gamesDir, extraDir, host, server, context, page, origin, ids;
const consoleLines = [];
const apiRequests = [];

const stateFile = (name) => path.join(home, ".marrowlume", name);
const readState = (name) => fs.readFileSync(stateFile(name), "utf8");
const requestsTo = (route) => apiRequests.filter((r) => r.path === route);

// The background of the crop preview for a region of a 400 × 300 picture shown at 256 pixels.
function previewStyle(left, top, size) {
    const scale = (v) => Math.round((v * 256) / size);
    return { size: `${scale(400)}px auto`, position: `${scale(-left) || 0}px ${scale(-top) || 0}px` };
}

async function preview() {
    return page.locator("div[style*='background-image']").evaluate((e) => ({
        size: e.style.backgroundSize,
        position: e.style.backgroundPosition,
    }));
}

// The twelve crop buttons share one row, above the preview and no wider than it.
async function cropRowFits() {
    return page.locator("div[style*='background-image']").evaluate((region) => {
        const preview = region.getBoundingClientRect();
        // The preview's picture layer lies in the region control, which lies in the editor with the buttons.
        const buttons = [...region.parentElement.parentElement.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
        return (
            buttons.length === 12 &&
            buttons.every((b) => b.top === buttons[0].top && b.bottom <= preview.top && b.width > 10) &&
            buttons[0].left >= preview.left - 0.5 &&
            buttons[11].right <= preview.right + 0.5
        );
    });
}

// Pairs of controls or texts whose boxes overlap, neither holding the other.
async function overlaps() {
    return page.evaluate(() => {
        const shown = [...document.querySelectorAll("a, button, input, img, li > span, th, pre, [role=status], [role=alert], [role=note]")].filter((e) => {
            const r = e.getBoundingClientRect();
            return r.width > 0 && r.height > 0;
        });
        const found = [];
        for (let i = 0; i < shown.length; i++) {
            for (let j = i + 1; j < shown.length; j++) {
                const [a, b] = [shown[i], shown[j]];
                if (a.contains(b) || b.contains(a)) continue;
                const r = a.getBoundingClientRect(), q = b.getBoundingClientRect();
                const w = Math.min(r.right, q.right) - Math.max(r.left, q.left);
                const h = Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top);
                if (w > 1 && h > 1) found.push(`${a.tagName} "${a.textContent.slice(0, 20)}" / ${b.tagName} "${b.textContent.slice(0, 20)}"`);
            }
        }
        return found;
    });
}

async function screenshot(name, fullPage = true) {
    await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage });
}

async function openInventory() {
    await page.getByText("Installed Games", { exact: true }).click();
    await page.locator("table tr").first().waitFor();
}

function tab(name) {
    return page.locator("a", { hasText: name }).first();
}

// The status label beside a caption of the editor.
function status(caption) {
    return page.locator("div", { has: page.locator(`span:text-is("${caption}")`) }).last().locator("span").nth(1);
}

const field = (n) => page.locator("input[type=text]").nth(n);
const [nameField, executableField, identifierField, iconField, queryField] = [0, 1, 2, 3, 4].map((n) => () => field(n));

async function expectText(locator, text) {
    await locator.filter({ hasText: text }).first().waitFor({ timeout: 5000 });
}

const button = (name) => page.getByRole("button", { name, exact: true });
const saveButton = () => button("Save");

// Presses Tab until the focused element is named `name` (its accessible label or its text).
const tabTo = (name) => support.tabTo(page, name, 80);

// The text of a visible, red status line.
async function expectError(text) {
    const line = page.getByText(text).first();
    await line.waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await line.evaluate((e) => getComputedStyle(e).color), red);
    return line;
}

// Service requests from the test itself, as another panel or tool would send them.
async function post(route, body) {
    const response = await fetch(`${origin}${route}`, { method: "POST", body: JSON.stringify(body) });
    return { status: response.status, body: await response.json() };
}

async function openEditor(name) {
    await page.locator("table tr", { hasText: name }).locator("td").nth(1).locator("a").click();
    await page.getByRole("button", { name: "Save" }).waitFor();
}

describe("administration panel in Chromium", { timeout: 240000 }, () => {
    before(async () => {
        assert.ok(program, "PANEL_SERVER names the panel_server program");
        fs.mkdirSync(artifacts, { recursive: true });
        temporary = fs.mkdtempSync(path.join(os.tmpdir(), "marrowlume-panel-"));
        home = path.join(temporary, "home");
        gamesDir = path.join(temporary, "games");
        extraDir = path.join(temporary, "extra");
        const picturesDir = path.join(temporary, "pictures");
        for (const [name, bytes] of Object.entries(support.pictures)) support.writeFile(path.join(picturesDir, name), bytes);
        ids = Object.fromEntries(
            support
                .pictureIDs(program, ["lantern.png", "twins.png"].map((n) => path.join(picturesDir, n)))
                .map((id, i) => [["lantern", "twins"][i], id]),
        );

        support.writeFile(path.join(gamesDir, "Moss Garden", "moss.exe"), "");
        support.writeFile(path.join(gamesDir, "Moss Garden", "data", "moss.pak"), Buffer.alloc(2.5 * MiB));
        support.writeFile(path.join(gamesDir, "Lantern", "lantern.exe"), Buffer.alloc(MiB));
        support.writeFile(path.join(gamesDir, "Lantern", "lantern.dat"), "lantern\n");
        support.writeFile(path.join(gamesDir, "Twins", "twins.exe"), "twins");
        support.writeFile(path.join(gamesDir, "Twins", "alpha.dat"), "alpha");
        support.writeFile(path.join(gamesDir, "Twins", "beta.dat"), "beta");
        support.writeFile(path.join(gamesDir, "Zephyr", "zephyr.exe"), Buffer.alloc(2000));
        support.writeFile(path.join(extraDir, "Orchard", "orchard.exe"), "orchard");

        host = await support.startPictureHost();
        support.writeFile(stateFile("settings.txt"), `${gamesDir}/*`);
        support.writeFile(
            stateFile("games.txt"),
            support.definition("Lantern Quest", "lantern.exe", "lantern.dat", ids.lantern, [20, 30, 200], `${host.base}/pictures/lantern.png`) +
                support.definition("Twin Alpha", "twins.exe", "alpha.dat", ids.twins, [0, 0, 300], `${host.base}/pictures/twins.png`) +
                support.definition("Twin Beta", "twins.exe", "beta.dat", ids.twins, [100, 0, 300], `${host.base}/pictures/twins.png`),
        );

        server = support.startPanelServer(program, home, host.base);
        origin = `http://localhost:${await server.port}`;
        context = await chromium.launchPersistentContext(path.join(temporary, "chromium"), {
            ...browserOptions,
            viewport: { width: 1280, height: 900 },
        });
        // Nothing leaves the machine: the web font and anything else off loopback fails at once.
        await context.route(
            (url) => !["localhost", "127.0.0.1"].includes(url.hostname),
            (route) => route.abort(),
        );
        context.setDefaultTimeout(10000);
        page = context.pages()[0] ?? (await context.newPage());
        page.on("console", (message) => consoleLines.push(message.text()));
        page.on("request", (request) => {
            const url = new URL(request.url());
            if (url.origin === origin && request.method() === "POST") {
                apiRequests.push({ path: url.pathname, body: request.postData(), time: Date.now() });
            }
        });
    });

    after(async () => {
        if (context) await context.close();
        const exitCode = server ? await server.stop() : 0;
        if (host) await host.close();
        if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
        // A crash or a sanitizer's report in the service ends it with another status.
        assert.equal(exitCode, 0, `panel_server ended with ${exitCode}`);
    });

    it("lists the installations in three groups with the summary line", async () => {
        await page.goto(`${origin}/`);
        assert.equal(await page.title(), "Marrowlume Settings");
        await page.locator("table tr").nth(3).waitFor();
        const body = await page.evaluate(() => {
            const s = getComputedStyle(document.body);
            return { background: s.backgroundColor, color: s.color, fontSize: s.fontSize };
        });
        assert.deepEqual(body, { background: "rgb(34, 32, 52)", color: white, fontSize: "18px" });

        const summary = await page.locator("div > div > div > span").evaluateAll((spans) =>
            spans.slice(0, 5).map((s) => ({ text: s.textContent, color: getComputedStyle(s).color, margin: s.style.margin })),
        );
        assert.deepEqual(summary, [
            { text: "4 games", color: white, margin: "0px" },
            { text: " using 4 MiB", color: white, margin: "0px 30px 0px 0px" },
            { text: "1 identified", color: white, margin: "0px 10px 0px 30px" },
            { text: "2 unidentified", color: grey, margin: "0px 10px" },
            { text: "1 conflicting", color: red, margin: "0px 10px" },
        ]);

        const rows = await page.locator("table tr").evaluateAll((rows) =>
            rows.map((row) => {
                const [icon, name, size] = row.querySelectorAll("td");
                const img = icon.querySelector("img");
                return {
                    alt: img.alt,
                    name: name.textContent,
                    color: getComputedStyle(name.querySelector("span")).color,
                    size: size.textContent,
                    align: size.style.textAlign,
                    icon: new URL(img.dataset.failed || img.src, location.href).pathname.startsWith("/icons/unknown") ? "unknown" : "icon",
                    iconSize: `${img.width}x${img.height}`,
                };
            }),
        );
        const twins = rows[0].name.split("/").sort().join("/");
        assert.equal(twins, "Twin Alpha/Twin Beta");
        assert.deepEqual(
            rows.map((r) => [r.color, r.size, r.align, r.icon, r.iconSize]),
            [
                [red, "0 MiB", "right", "unknown", "64x64"],
                [grey, "3 MiB", "right", "unknown", "64x64"],
                [grey, "0 MiB", "right", "unknown", "64x64"],
                [white, "1 MiB", "right", "icon", "64x64"],
            ],
        );
        assert.deepEqual(rows.slice(1).map((r) => r.name), ["Moss Garden", "Zephyr", "Lantern Quest"]);
        assert.deepEqual(rows.map((r) => r.alt), rows.map((r) => r.name));
        // The icons the service refuses show a neutral tile in place of the browser's broken picture.
        await page.waitForFunction(() => [...document.images].filter((i) => i.dataset.failed).length === 3);
        const tiles = await page.locator("img[data-failed]").evaluateAll((imgs) =>
            imgs.map((i) => [i.src.startsWith("data:image/svg+xml,"), i.complete && i.naturalWidth > 0, i.width, i.height]),
        );
        assert.deepEqual(tiles, Array(3).fill([true, true, 64, 64]));
        // The identified installation's icon is cropped from its picture by the service.
        await page.waitForFunction(() => [...document.images].some((i) => i.src.includes("/icons/") && i.naturalWidth === 256));

        const tabs = await page.locator("a", { has: page.locator("span") }).evaluateAll((links) =>
            links.slice(0, 4).map((a) => [a.textContent, getComputedStyle(a.querySelector("span")).color]),
        );
        assert.deepEqual(tabs, [
            ["Installed Games", white],
            ["My Game Definitions", grey],
            ["Settings", grey],
            ["About", grey],
        ]);
        await screenshot("installed-games");
    });

    it("groups large numbers in the summary line", async () => {
        const fixture = {
            count: 1234,
            size: 1234567 * MiB,
            installations: [
                { names: ["Solo"], identified: true, path: "/g/solo", size: 1234567890 * MiB, iconURL: "/icons/unknown" },
                { names: ["Lost"], identified: false, path: "/g/lost", size: 1.5 * MiB, iconURL: "/icons/unknown" },
            ],
        };
        await page.route(`${origin}/installations`, (route) => route.fulfill({ json: fixture }));
        await page.reload();
        await expectText(page.locator("span"), "1,234 games");
        const texts = await page.locator("div > div > div > span").evaluateAll((s) => s.slice(0, 2).map((e) => e.textContent));
        assert.deepEqual(texts, ["1,234 games", " using 1,234,567 MiB"]);
        const sizes = await page.locator("table tr td:nth-child(3)").allTextContents();
        assert.deepEqual(sizes, ["2 MiB", "1234,567,890 MiB"]);
        await screenshot("installed-games-large-numbers");
        await page.unroute(`${origin}/installations`);
        await page.reload();
        await page.locator("table tr").nth(3).waitFor();
    });

    it("sorts both lists as people sort names: accents under their letters, case beside case, numbers as numbers", async () => {
        const names = ["Wallpaper Engine", "Ōkami HD", "Steamworks Shared", "kohi-break", "Half-Life 10", "Half-Life 2", "half-life"];
        const expected = ["half-life", "Half-Life 2", "Half-Life 10", "kohi-break", "Ōkami HD", "Steamworks Shared", "Wallpaper Engine"];
        const installations = names.map((name, k) => ({ names: [name], identified: true, path: `/g/${k}`, size: MiB, iconURL: "/icons/unknown" }));
        const games = names.map((name) => ({ builtin: false, name, executableFile: "a.exe", identifierFile: "a.exe", iconURL: "/icons/unknown" }));
        await page.route(`${origin}/installations`, (route) => route.fulfill({ json: { count: names.length, size: names.length * MiB, installations } }));
        await page.route(`${origin}/games`, (route) => route.fulfill({ json: games }));
        await page.reload();
        await page.locator("table tr").nth(names.length - 1).waitFor();
        assert.deepEqual(await page.locator("table tr td:nth-child(2)").allTextContents(), expected);
        await tab("My Game Definitions").click();
        await page.locator("table tr:has(td)").nth(names.length - 1).waitFor();
        assert.deepEqual(await page.locator("table tr:has(td) td:nth-child(2)").allTextContents(), expected);
        await page.unroute(`${origin}/installations`);
        await page.unroute(`${origin}/games`);
        await tab("Installed Games").click();
        await page.reload();
        await page.locator("table tr").nth(3).waitFor();
    });

    it("opens an unidentified installation with its suggested values, statuses and picture search", async () => {
        const searchesBefore = host.searches.length;
        await openEditor("Moss Garden");
        // Suggested from its files: the folder's name, its one executable, which no other installation holds.
        await page.getByText("Suggested from file names: every field can still be changed.", { exact: true }).waitFor();
        assert.equal(await nameField().inputValue(), "Moss Garden");
        assert.equal(await executableField().inputValue(), "moss.exe");
        assert.equal(await identifierField().inputValue(), "moss.exe");
        assert.equal(await iconField().inputValue(), "");
        assert.equal(await queryField().inputValue(), "Moss Garden box art");
        assert.ok(await executableField().evaluate((e) => e === document.activeElement), "the executable field has the focus");

        // The file fields complete from the installation's files, the executables first; the first identifiers
        // drawn are 1 and 2.
        const lists = await page.locator("datalist").evaluateAll((lists) =>
            lists.map((l) => [l.id, [...l.options].map((o) => o.value)]),
        );
        assert.deepEqual(lists, [
            ["act-1", ["moss.exe", "data/moss.pak"]],
            ["act-2", ["moss.exe", "data/moss.pak"]],
        ]);
        assert.equal(await executableField().getAttribute("list"), "act-1");

        await expectText(status("Name:"), "Complete");
        assert.deepEqual(
            await Promise.all(["Name:", "Executable File:", "Identifier File:", "Icon:"].map((c) => status(c).textContent())),
            ["\u2713 Complete", "\u2713 Complete", "\u2713 Complete", "\u2715 Incomplete"],
        );
        assert.equal(await status("Name:").evaluate((e) => getComputedStyle(e).color), green);
        assert.equal(await status("Icon:").evaluate((e) => getComputedStyle(e).color), red);
        await page.getByText("A new game will be created.").waitFor();
        // Nothing to save yet: Save waits for a picture, and the empty preview says what to do.
        assert.ok(await saveButton().isDisabled(), "Save waits for a picture");
        await page.getByText("Choose a picture for the icon to save.").waitFor();
        await page.getByText("Choose a picture", { exact: true }).waitFor();
        await page.getByText("Picture search:", { exact: true }).waitFor();
        assert.ok(await cropRowFits(), "the crop buttons fit in one row above the preview");

        const first = JSON.parse(requestsTo("/setInstallationGame").at(-1).body);
        assert.deepEqual(first, {
            save: false,
            installation: { path: `${gamesDir}/Moss Garden` },
            game: { builtin: false, name: "Moss Garden", executableFile: "moss.exe", identifierFile: "moss.exe", iconURL: "", iconRegion: { left: 0, top: 0, size: 0 } },
        });

        await page.locator("img[src*='/pictures/']").nth(2).waitFor();
        assert.deepEqual(host.searches.slice(searchesBefore), ["Moss Garden box art"]);
        const results = await page.locator("img[src*='/pictures/']").evaluateAll((imgs) =>
            imgs.map((i) => [new URL(i.src).pathname, i.parentElement.style.display, i.parentElement.style.margin, i.parentElement.style.verticalAlign, i.getAttribute("aria-label")]),
        );
        assert.deepEqual(results, [
            ["/pictures/moss.png", "inline-flex", "8px", "top", "Use picture 1 as the icon"],
            ["/pictures/sky.png", "inline-flex", "8px", "top", "Use picture 2 as the icon"],
            ["/pictures/lantern.png", "inline-flex", "8px", "top", "Use picture 3 as the icon"],
        ]);
        // Each picture is centred in its box, whatever the neighbours' heights.
        const offsets = await page.locator("img[src*='/pictures/']").evaluateAll((imgs) =>
            imgs.map((i) => {
                const box = i.parentElement.getBoundingClientRect(), img = i.getBoundingClientRect();
                return [box.top === imgs[0].parentElement.getBoundingClientRect().top, Math.round(img.top - box.top - (box.bottom - img.bottom))];
            }),
        );
        assert.deepEqual(offsets, Array(3).fill([true, 0]));
    });

    it("validates every edit live and shows a refused validation at the field", async () => {
        const before = requestsTo("/setInstallationGame").length;
        await executableField().fill("moss.exe");
        await expectText(status("Executable File:"), "\u2713 Complete");
        await identifierField().fill("data/moss.pak");
        await expectText(status("Identifier File:"), "\u2713 Complete");
        assert.equal(requestsTo("/setInstallationGame").length, before + 2);

        // Another definition's identifier file at an unidentified installation: the service refuses the check.
        await identifierField().fill("lantern.dat");
        await expectConsole("couldn't check for conflicts");
        await expectText(status("Identifier File:"), "\u2715 Not checked: ");
        assert.match(await status("Identifier File:").textContent(), /^\u2715 Not checked: setInstallationGame couldn't validate update \(.*couldn't check for conflicts/);
        assert.equal(await status("Identifier File:").evaluate((e) => getComputedStyle(e).color), red);
        assert.ok(await status("Identifier File:").isVisible());
        await identifierField().fill("data/moss.pak");
        await expectText(status("Identifier File:"), "\u2713 Complete");
    });

    it("reports a failed or an empty picture search under the query field", async () => {
        await queryField().fill("broken link");
        const failure = await expectError(/^Picture search failed: /);
        assert.match(await failure.textContent(), /^Picture search failed: images couldn't query images \(.+\)$/);
        await queryField().fill("nothing at all");
        const empty = page.getByText("No pictures found for nothing at all.", { exact: true });
        await empty.waitFor();
        assert.equal(await empty.evaluate((e) => getComputedStyle(e).color), grey);
        assert.equal(await failure.isVisible(), false, "the failure is cleared by the next search");
        assert.equal(await page.locator("img[src*='/pictures/']").count(), 0);
    });

    it("shows the store's and the encyclopedia's pictures, drops those that fail to load and picks none", async () => {
        // The store's picture host, off loopback: two of its four pictures exist.
        const served = ["library_600x900_2x.jpg", "header.jpg"];
        const asked = [];
        await page.route(`${support.storeFolder}*`, (route) => {
            const name = new URL(route.request().url()).pathname.split("/").pop();
            asked.push(name);
            if (served.includes(name)) route.fulfill({ contentType: "image/jpeg", body: support.pictures["moss-cover.png"] });
            else route.fulfill({ status: 404 });
        });
        const before = host.serviceSearches.length;
        await queryField().fill(`${support.storeQuery} box art`);
        const shown = [
            `${host.base}/pictures/moss.png`,
            `${host.base}/pictures/sky.png`,
            `${host.base}/pictures/lantern.png`,
            `${support.storeFolder}library_600x900_2x.jpg`,
            `${support.storeFolder}header.jpg`,
            `${host.base}/pictures/twins.png`,
        ];
        const results = () => page.locator("div[style*='inline-flex'] > img");
        await page.waitForFunction(
            (count) => {
                const images = [...document.querySelectorAll("div[style*='inline-flex'] > img")];
                return images.length === count && images.every((i) => i.complete && i.naturalWidth > 0);
            },
            shown.length,
        );
        assert.deepEqual(await results().evaluateAll((imgs) => imgs.map((i) => i.src)), shown);
        // The two missing store pictures were shown, failed and left the list.
        assert.deepEqual(asked.sort(), ["capsule_616x353.jpg", "header.jpg", "library_600x900.jpg", "library_600x900_2x.jpg"]);
        assert.deepEqual(host.serviceSearches.slice(before).sort(), [
            ["encyclopedia", support.storeQuery],
            ["store", support.storeQuery],
        ]);
        assert.equal(await iconField().inputValue(), "", "no result is chosen without the user");
        await screenshot("editor-store-and-encyclopedia-results");
        await page.unroute(`${support.storeFolder}*`);
    });

    it("searches once, a second after the last key, and replaces the results", async () => {
        const before = requestsTo("/images").length;
        await queryField().fill("");
        await queryField().pressSequentially("moss cover", { delay: 40 });
        const lastKey = Date.now();
        await page.locator("img[src*='/pictures/moss-cover.png']").waitFor({ timeout: 5000 });
        await page.waitForTimeout(300);
        const sent = requestsTo("/images").slice(before);
        assert.equal(sent.length, 1);
        assert.equal(JSON.parse(sent[0].body), "moss cover");
        assert.ok(sent[0].time - lastKey >= 900, `sent ${sent[0].time - lastKey} ms after the last key`);
        assert.equal(await page.locator("img[src*='/pictures/']").count(), 2);
    });

    it("picks a picture and crops it with the buttons, a drag and the wheel, sending nothing", async () => {
        const before = requestsTo("/setInstallationGame").length;
        await page.locator("img[src*='/pictures/moss-cover.png']").click();
        assert.equal(await iconField().inputValue(), `${host.base}/pictures/moss-cover.png`);
        await expectText(status("Icon:"), "\u2713 Complete");
        assert.equal(requestsTo("/setInstallationGame").length, before + 1);
        // The largest centred square of the 400 × 300 picture once it has loaded.
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize === "341px auto");
        assert.deepEqual(await preview(), previewStyle(50, 0, 300));

        assert.ok(await saveButton().isEnabled(), "Save is enabled once the picture has loaded");
        const labels = await page.locator("button").evaluateAll((b) => b.slice(0, 12).map((e) => [e.textContent, e.title, e.getAttribute("aria-label")]));
        assert.deepEqual(labels.map(([text, title]) => `${text} ${title}`), [
            "++ Zoom in 10 %", "+ Zoom in 1 pixel", "- Zoom out 1 pixel", "-- Zoom out 10 %",
            "\u21c7 Move left 10 %", "\u2190 Move left 1 pixel", "\u2192 Move right 1 pixel", "\u21c9 Move right 10 %",
            "\u21c8 Move up 10 %", "\u2191 Move up 1 pixel", "\u2193 Move down 1 pixel", "\u21ca Move down 10 %",
        ]);
        assert.ok(labels.every(([, title, label]) => title === label));
        await button("Zoom in 10 %").click();
        assert.deepEqual(await preview(), previewStyle(65, 15, 270));
        await button("Move right 10 %").click(); // right by 10 % of 270
        assert.deepEqual(await preview(), previewStyle(92, 15, 270));

        const box = await page.locator("div[style*='background-image']").boundingBox();
        const x = Math.round(box.x + 100), y = Math.round(box.y + 100);
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 2, y + 3); // left by 2 % and up by 3 % of 270
        await page.mouse.up();
        assert.deepEqual(await preview(), previewStyle(87, 7, 270));
        await page.mouse.move(x, y);
        await page.mouse.wheel(0, 100); // out by 10 %: 27 pixels, kept inside the picture
        assert.deepEqual(await preview(), previewStyle(74, 0, 297));
        const margins = await page.locator("button").evaluateAll((b) => b.filter((e) => e.style.margin).map((e) => [e.textContent, e.style.margin]));
        assert.deepEqual(margins.slice(0, 2), [["\u21c7", "0px 0px 0px 10px"], ["\u21c8", "0px 0px 0px 10px"]]);
        assert.equal(requestsTo("/setInstallationGame").length, before + 1, "cropping sends nothing");
        await screenshot("editor");
    });

    it("keeps the editor open and says why when a save is refused", async () => {
        await nameField().fill("");
        await expectText(status("Name:"), "\u2715 Incomplete");
        await saveButton().click();
        await expectError("The game could not be saved: the launcher refused it (not complete: Name).");
        assert.equal(JSON.parse(requestsTo("/setInstallationGame").at(-1).body).save, true);
        // A name that would show reordered (a right-to-left override) is refused, and the field and the save say why.
        await nameField().fill("Moss \u202eGarden");
        await expectText(status("Name:"), "\u2715 This name holds a bidirectional formatting character (U+202E)");
        await saveButton().click();
        await expectError("The game could not be saved: its name holds a bidirectional formatting character (U+202E).");
        await screenshot("editor-refused-name");
        await nameField().fill("Moss Garden");
        await expectText(status("Name:"), "\u2713 Complete");
        assert.equal(await page.getByText("The game could not be saved").count(), 0, "the next check clears the report");
        assert.doesNotMatch(readState("games.txt"), /Moss Garden/);
    });

    it("saves the definition once and shows the installation identified with its icon", async () => {
        // The save is answered late: meanwhile Save is disabled, so a second press sends nothing.
        await page.route(`${origin}/setInstallationGame`, async (route) => {
            if (JSON.parse(route.request().postData()).save) await new Promise((r) => setTimeout(r, 500));
            await route.continue();
        });
        const sent = requestsTo("/setInstallationGame").length;
        await saveButton().click();
        assert.ok(await saveButton().isDisabled(), "Save is disabled while the save is in flight");
        await page.getByText("Saving\u2026").waitFor();
        await saveButton().press("Enter");
        await page.locator("table tr").nth(3).waitFor();
        await page.unroute(`${origin}/setInstallationGame`);
        assert.equal(requestsTo("/setInstallationGame").length, sent + 1);
        const saved = JSON.parse(requestsTo("/setInstallationGame").at(-1).body);
        assert.equal(saved.save, true);
        assert.deepEqual(saved.game.iconRegion, { left: 74, top: 0, size: 297 });
        assert.match(readState("games.txt"), new RegExp(`Moss Garden\nmoss.exe\ndata/moss.pak\n[0-9a-f]{32}_74_0_297_297\n${host.base}/pictures/moss-cover.png\n`));

        const moss = page.locator("table tr", { hasText: "Moss Garden" });
        assert.equal(await moss.locator("span").first().evaluate((e) => getComputedStyle(e).color), white);
        await page.waitForFunction(() => {
            const row = [...document.querySelectorAll("tr")].find((r) => r.textContent.includes("Moss Garden"));
            const img = row && row.querySelector("img");
            return img && img.src.includes("/icons/") && img.naturalWidth === 256;
        });
        await expectText(page.locator("span"), "2 identified");
        await screenshot("installed-games-after-save");
    });

    it("edits an identified installation: its region survives the picture's load, conflicts are named", async () => {
        await openEditor("Lantern Quest");
        assert.equal(await nameField().inputValue(), "Lantern Quest");
        assert.equal(await executableField().inputValue(), "lantern.exe");
        assert.equal(await identifierField().inputValue(), "lantern.dat");
        assert.equal(await iconField().inputValue(), `${host.base}/pictures/lantern.png`);
        await page.getByText("Lantern Quest will be replaced.").waitFor();
        // Before the load the picture's width is 0; after it the saved region is still the one shown.
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize !== "0px auto");
        assert.deepEqual(await preview(), previewStyle(20, 30, 200));
        assert.equal(await status("Identifier File:").textContent(), "\u2713 Complete");

        await identifierField().fill("alpha.dat");
        await expectText(status("Identifier File:"), " - Twin Alpha");
        assert.equal(await status("Identifier File:").textContent(), "\u2715 Incomplete - Twin Alpha");
        // Saving would replace the other definition, and the line says so.
        await page.getByText("Twin Alpha will be replaced.").waitFor();
        assert.equal(await page.getByText("A new game will be created.").count(), 0);

        const definitions = readState("games.txt");
        await page.getByRole("button", { name: "Cancel" }).click();
        await page.locator("table tr").nth(3).waitFor();
        assert.equal(readState("games.txt"), definitions);
    });

    it("explains that a conflicting installation cannot be saved", async () => {
        await openEditor("Twin");
        const note = page.getByText(/^This installation matches several definitions: /);
        await note.waitFor();
        assert.match(await note.textContent(), /: Twin (Alpha, Twin Beta|Beta, Twin Alpha)\. .*refuses to save/);
        assert.equal(await note.evaluate((e) => getComputedStyle(e).color), red);
        // A check of a known identifier file is refused: the field says why.
        await identifierField().fill("alpha.dat");
        await expectText(status("Identifier File:"), "\u2715 Not checked: ");
        assert.match(await status("Identifier File:").textContent(), /multiple games/);
        await iconField().fill(`${host.base}/pictures/sky.png`);
        await expectText(status("Icon:"), "\u2715 Not checked: ");
        await saveButton().waitFor();
        await page.waitForFunction(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Save").disabled === false);
        await saveButton().click();
        await expectError(/^The game could not be saved: setInstallationGame couldn't validate update \(.*multiple games/);
        await screenshot("editor-conflicting");
        await page.getByRole("button", { name: "Cancel" }).click();
        await page.locator("table tr").nth(3).waitFor();
    });

    it("reports an installation that is gone since the list was shown", async () => {
        await openInventory();
        // Another panel changes the directories; this one still lists the old installations.
        assert.equal((await post("/setDirectories", [`${extraDir}/*`])).status, 200);
        await page.locator("table tr", { hasText: "Lantern Quest" }).locator("td").nth(1).locator("a").click();
        const failure = await expectError(/^The installation Lantern Quest could not be opened: installationGame couldn't find installation /);
        assert.ok((await failure.boundingBox()).y < (await page.locator("table").boundingBox()).y, "reported above the list");
        assert.deepEqual((await post("/setDirectories", [`${gamesDir}/*`])).body, { directories: [`${gamesDir}/*`], notes: [], foldersOfGames: [] });
        await openInventory();
        // The old list stays on the screen until the new one arrives.
        await failure.waitFor({ state: "detached", timeout: 5000 }).catch(() => {});
        assert.equal(await failure.count(), 0, "a new list has no report");
    });

    it("drops a save's reply when an edit supersedes it, though the definition is stored", async () => {
        await openEditor("Zephyr");
        await executableField().fill("zephyr.exe");
        await identifierField().fill("zephyr.exe");
        await iconField().fill(`${host.base}/pictures/sky.png`);
        await expectText(status("Icon:"), "\u2713 Complete");
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize === "341px auto");
        // The save reaches the service late, after the edit that follows it.
        await page.route(`${origin}/setInstallationGame`, async (route) => {
            if (JSON.parse(route.request().postData()).save) await new Promise((r) => setTimeout(r, 700));
            await route.continue();
        });
        const saves = requestsTo("/setInstallationGame").length;
        const saveReply = page.waitForResponse((r) => r.url().endsWith("/setInstallationGame") && JSON.parse(r.request().postData()).save);
        await page.getByRole("button", { name: "Save" }).click();
        await nameField().fill("Zephyr Rising");
        const reply = await (await saveReply).json();
        assert.equal(reply.saveStatus, "Complete");
        await page.waitForTimeout(300);
        assert.match(readState("games.txt"), /Zephyr\nzephyr.exe\nzephyr.exe\n[0-9a-f]{32}_50_0_300_300\n/);
        assert.equal(requestsTo("/setInstallationGame").length, saves + 2);
        assert.ok(await page.getByRole("button", { name: "Save" }).isVisible(), "the editor stays open");
        assert.equal(await nameField().inputValue(), "Zephyr Rising");
        await page.unroute(`${origin}/setInstallationGame`);
        await page.getByRole("button", { name: "Cancel" }).click();
        await page.locator("table tr", { hasText: "Zephyr" }).locator("span", { hasText: "Zephyr" }).waitFor();
    });

    it("zooms out to the whole picture, shows the blurred fill around it and saves that form", async () => {
        await openEditor("Zephyr");
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize === "341px auto");
        const fill = () => page.locator("img[alt='']").evaluate((e) => ({ display: e.style.display, filter: e.style.filter }));
        assert.equal((await fill()).display, "none", "a square inside the picture has no fill");
        // Past the shorter side, up to the whole picture in its 400 × 400 canvas, where it stops.
        for (let i = 0; i < 6; i++) await button("Zoom out 10 %").click();
        assert.deepEqual(await preview(), { size: "256px auto", position: "0px 32px" });
        assert.deepEqual(await fill(), { display: "block", filter: "blur(12.5px) brightness(0.69)" });
        const edges = await page.locator("div[style*='background-image']").evaluate((layer) => {
            const box = layer.parentElement.getBoundingClientRect();
            const image = layer.parentElement.querySelector("img").getBoundingClientRect();
            return image.left <= box.left && image.top <= box.top && image.right >= box.right && image.bottom >= box.bottom;
        });
        assert.ok(edges, "the fill covers the whole preview");
        await screenshot("editor-zoomed-out");
        await saveButton().click();
        await page.locator("table tr").nth(3).waitFor();
        const saved = JSON.parse(requestsTo("/setInstallationGame").at(-1).body);
        assert.deepEqual(saved.game.iconRegion, { left: 0, top: 0, size: 400, filled: true });
        assert.match(readState("games.txt"), /Zephyr\nzephyr.exe\nzephyr.exe\n[0-9a-f]{32}~fill_0_0_400_400\n/);
        await page.waitForFunction(() => {
            const row = [...document.querySelectorAll("tr")].find((r) => r.textContent.includes("Zephyr"));
            const img = row && row.querySelector("img");
            return img && img.src.includes("~fill_0_0_400_400") && img.naturalWidth === 256;
        });
        // Opened again, it shows as saved.
        await openEditor("Zephyr");
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize === "256px auto");
        assert.deepEqual(await preview(), { size: "256px auto", position: "0px 32px" });
        await page.getByRole("button", { name: "Cancel" }).click();
        await page.locator("table tr").nth(3).waitFor();
    });

    it("lists the user's definitions and deletes one only after confirming", async () => {
        await tab("My Game Definitions").click();
        await page.locator("table tr:has(td)").nth(4).waitFor();
        const header = await page.locator("table th").allTextContents();
        assert.deepEqual(header, ["Icon", "Name", "Executable File", "Identifier File"]);
        const rows = await page.locator("table tr:has(td)").evaluateAll((rows) =>
            rows.map((r) => [...r.querySelectorAll("td")].map((td) => td.textContent)),
        );
        assert.deepEqual(rows, [
            ["", "Lantern Quest", "lantern.exe", "lantern.dat"],
            ["", "Moss Garden", "moss.exe", "data/moss.pak"],
            ["", "Twin Alpha", "twins.exe", "alpha.dat"],
            ["", "Twin Beta", "twins.exe", "beta.dat"],
            ["", "Zephyr", "zephyr.exe", "zephyr.exe"],
        ]);
        await page.waitForFunction(() => [...document.images].filter((i) => i.naturalWidth === 256).length === 5);
        assert.equal(await page.locator("img").first().evaluate((i) => i.style.display), "block");
        assert.deepEqual(await page.locator("img").evaluateAll((i) => i.map((e) => e.alt)), rows.map((r) => r[1]));
        // The table is centred, and each column starts at one edge.
        const layout = await page.locator("table").evaluate((table) => {
            const box = table.getBoundingClientRect();
            const lefts = [...table.rows].map((r) => [...r.cells].map((c) => c.getBoundingClientRect().left));
            return { centred: Math.abs(box.left - (document.body.clientWidth - box.right)) <= 1, aligned: lefts.every((l) => l.join() === lefts[0].join()) };
        });
        assert.deepEqual(layout, { centred: true, aligned: true });
        await screenshot("definitions");

        const deletes = requestsTo("/deleteGame").length;
        const moss = page.locator("table tr", { hasText: "Moss Garden" }).locator("td").nth(1).locator("a");
        let asked = "";
        page.once("dialog", (dialog) => {
            asked = dialog.message();
            dialog.dismiss();
        });
        await moss.click();
        await page.waitForTimeout(200);
        assert.equal(asked, "Delete Moss Garden?");
        assert.equal(requestsTo("/deleteGame").length, deletes, "declining sends nothing");

        // The games list cannot be written: the deletion fails and says so, and the list stays.
        fs.renameSync(stateFile("games.txt"), stateFile("games.kept"));
        fs.mkdirSync(stateFile("games.txt"));
        try {
            page.once("dialog", (dialog) => dialog.accept());
            await moss.click();
            await expectError(/^Moss Garden could not be deleted: deleteGame couldn't remove game \(/);
            assert.equal(await page.locator("table tr:has(td)").count(), 5);
        } finally {
            fs.rmdirSync(stateFile("games.txt"));
            fs.renameSync(stateFile("games.kept"), stateFile("games.txt"));
        }

        page.once("dialog", (dialog) => dialog.accept());
        await moss.click();
        await page.locator("table tr", { hasText: "Moss Garden" }).waitFor({ state: "detached" });
        assert.equal(JSON.parse(requestsTo("/deleteGame").at(-1).body), "data/moss.pak");
        assert.equal(await page.locator("table tr:has(td)").count(), 4);
        assert.doesNotMatch(readState("games.txt"), /Moss Garden/);
    });

    it("defines a game with the keyboard alone", async () => {
        await page.goto(`${origin}/`);
        await page.locator("table tr").nth(3).waitFor();
        await tabTo("Installed Games");
        const ring = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
        assert.equal(await ring(), "solid", "the focus shows");
        await tabTo("Moss Garden");
        assert.equal(await ring(), "solid");
        await page.keyboard.press("Enter");
        await saveButton().waitFor();
        assert.ok(await executableField().evaluate((e) => e === document.activeElement), "the executable field has the focus");
        await page.keyboard.press("Control+A");
        await page.keyboard.type("moss.exe");
        await page.keyboard.press("Tab");
        await page.keyboard.type("data/moss.pak");
        await page.locator("img[src*='/pictures/sky.png']").waitFor();
        await tabTo("Use picture 2 as the icon");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize === "341px auto");
        await tabTo("Zoom in 10 %");
        await page.keyboard.press(" ");
        assert.deepEqual(await preview(), previewStyle(65, 15, 270));
        await expectText(status("Identifier File:"), "\u2713 Complete");
        await tabTo("Save");
        await page.keyboard.press("Enter");
        await page.locator("table tr").nth(3).waitFor();
        assert.match(readState("games.txt"), new RegExp(`Moss Garden\nmoss.exe\ndata/moss.pak\n[0-9a-f]{32}_65_15_270_270\n${host.base}/pictures/sky.png\n`));
        // Tabs answer Space as well as Enter.
        await tabTo("About");
        await page.keyboard.press(" ");
        await page.getByText("Marrowlume", { exact: true }).waitFor();
    });

    it("adds and deletes a scanned directory with the buttons or Enter, and shows a refused list", async () => {
        await tab("Settings").click();
        const items = page.locator("li");
        const texts = () => page.locator("li > span").allTextContents();
        await items.first().waitFor();
        assert.deepEqual(await texts(), [`${gamesDir}/*`]);
        await page.getByText("Add a directory:", { exact: true }).waitFor();
        await screenshot("settings");

        // Clicking the text alone deletes nothing.
        let dialogs = 0;
        const countDialog = (dialog) => {
            dialogs++;
            dialog.dismiss();
        };
        page.on("dialog", countDialog);
        await items.first().locator("span").click();
        await page.waitForTimeout(200);
        page.off("dialog", countDialog);
        assert.equal(dialogs, 0);

        const input = page.locator("input[type=text]");
        const sent = requestsTo("/setDirectories").length;
        await input.press("Enter");
        await page.waitForTimeout(200);
        assert.equal(requestsTo("/setDirectories").length, sent, "an empty line sends nothing");

        await input.fill(`${extraDir}/*`);
        const added = page.waitForResponse(`${origin}/setDirectories`);
        await button("Add").click();
        await items.nth(1).waitFor();
        assert.deepEqual(await (await added).json(), { directories: [`${gamesDir}/*`, `${extraDir}/*`], notes: [], foldersOfGames: [] });
        assert.equal(requestsTo("/setDirectories").length, sent + 1);
        assert.deepEqual(JSON.parse(requestsTo("/setDirectories").at(-1).body), [`${gamesDir}/*`, `${extraDir}/*`]);
        assert.equal(readState("settings.txt"), `${gamesDir}/*\n${extraDir}/*`);
        await page.waitForFunction(() => document.querySelector("input[type=text]").value === "");

        await openInventory();
        await page.locator("table tr", { hasText: "Orchard" }).waitFor();

        await tab("Settings").click();
        await items.nth(1).waitFor();
        let asked = "";
        page.once("dialog", (dialog) => {
            asked = dialog.message();
            dialog.accept();
        });
        const deleted = page.waitForResponse(`${origin}/setDirectories`);
        await items.nth(1).getByRole("button", { name: `Delete ${extraDir}/*` }).click();
        assert.deepEqual(await (await deleted).json(), { directories: [`${gamesDir}/*`], notes: [], foldersOfGames: [] });
        await items.nth(1).waitFor({ state: "detached" });
        assert.equal(asked, `Delete ${extraDir}/*?`);
        assert.deepEqual(JSON.parse(requestsTo("/setDirectories").at(-1).body), [`${gamesDir}/*`]);
        assert.equal(readState("settings.txt"), `${gamesDir}/*`);

        // A list that cannot be scanned: the service's reason under the list, and the saved list on the screen.
        const unscannable = `${gamesDir}/../${path.basename(gamesDir)}/Lantern`;
        await input.fill(unscannable);
        await input.press("Enter");
        const refusal = await expectError(/^The directories could not be changed: setDirectories couldn't set directories \(/);
        assert.ok((await refusal.boundingBox()).y > (await items.last().boundingBox()).y, "the reason shows under the list");
        const saved = readState("settings.txt").split("\n");
        assert.deepEqual(await texts(), saved);
        await screenshot("settings-refused");
        if (saved.includes(unscannable)) {
            // A service that saves the list before scanning it keeps the refused entry; deleting it scans again.
            page.once("dialog", (dialog) => dialog.accept());
            await page.getByRole("button", { name: `Delete ${unscannable}` }).click();
            await refusal.waitFor({ state: "detached" });
            assert.deepEqual(await texts(), [`${gamesDir}/*`]);
        }
        assert.equal(readState("settings.txt"), `${gamesDir}/*`);
    });

    it("offers the form that scans each folder beside a directory of games typed without it, in one click", async () => {
        // The settings screen made anew (an earlier one may still show until the reply comes).
        const earlier = await page.locator("ul").first().elementHandle({ timeout: 1000 }).catch(() => null);
        await tab("Settings").click();
        if (earlier !== null) await page.waitForFunction((list) => !list.isConnected, earlier);
        const texts = () => page.locator("li > span").allTextContents();
        await page.locator("li").first().waitFor();
        // The directory typed as a Windows user types it (its four games defined by now), the folders' form deleted.
        const input = page.locator("input[type=text]");
        await input.fill(gamesDir);
        await input.press("Enter");
        await page.locator("li").nth(1).waitFor();
        page.once("dialog", (dialog) => dialog.accept());
        await page.getByRole("button", { name: `Delete ${gamesDir}/*` }).click();
        const offer = page.getByRole("note").filter({ hasText: "Scanned as one game" });
        await offer.waitFor();
        assert.deepEqual(await texts(), [gamesDir]);
        assert.equal(readState("settings.txt"), gamesDir);
        assert.equal(
            await offer.locator("span").textContent(),
            "Scanned as one game, though it holds 4 game folders (4 recognised). ",
        );
        assert.equal(await offer.locator("span").evaluate((e) => getComputedStyle(e).color), grey);
        const beside = await page.locator("li").first().boundingBox(), box = await offer.boundingBox();
        assert.ok(box.y >= beside.y && box.y + box.height <= beside.y + beside.height + 1, "the offer is the directory's");
        // The typed form still scans: one installation.
        const typed = await (await fetch(`${origin}/installations`, { method: "POST", body: '""' })).json();
        assert.deepEqual(typed.installations.map((i) => i.path), [gamesDir]);
        await screenshot("settings-folder-of-games");

        const changed = page.waitForResponse(`${origin}/setDirectories`);
        await page.getByRole("button", { name: `Scan each folder of ${gamesDir}` }).click();
        assert.deepEqual(await (await changed).json(), { directories: [`${gamesDir}/*`], notes: [], foldersOfGames: [] });
        await offer.waitFor({ state: "detached" });
        assert.deepEqual(await texts(), [`${gamesDir}/*`]);
        assert.equal(readState("settings.txt"), `${gamesDir}/*`);
    });

    it("shows the name, the version and the licences on the About screen", async () => {
        await tab("About").click();
        await page.getByText("Marrowlume", { exact: true }).waitFor();
        assert.equal(await page.getByText("Marrowlume", { exact: true }).evaluate((e) => e.style.fontSize), "30px");
        const version = await page.locator("div", { hasText: /^Version / }).last().textContent();
        assert.match(version, /^Version \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
        const pre = page.locator("pre");
        assert.equal(await pre.count(), 11);
        const first = await pre.first().textContent();
        assert.match(first, /GCC RUNTIME LIBRARY EXCEPTION/);
        assert.match(first, /GNU GENERAL PUBLIC LICENSE\s+Version 3/);
        const notices = await page.locator("pre").evaluateAll((p) => p.map((e) => e.previousElementSibling.textContent));
        for (const library of ["libstdc++", "fmt", "zlib", "libpng", "libjpeg-turbo", "giflib", "libcurl", "Boost", "nlohmann-json", "OpenSSL", "GLFW"]) {
            assert.ok(notices.some((n) => n.includes(library)), `a notice names ${library}`);
        }
        assert.equal(await tab("About").locator("span").evaluate((e) => getComputedStyle(e).color), white);
        await screenshot("about", false);
    });

    it("lays out every screen at 1400 and 700 pixels wide without overlaps", async () => {
        const screens = [
            ["installed-games", async () => openInventory()],
            ["editor", async () => {
                await openEditor("Lantern Quest");
                await page.waitForFunction(() => document.querySelector("div[style*='background-image']").style.backgroundSize !== "0px auto");
                await page.locator("img[src*='/pictures/']").nth(2).waitFor();
            }],
            ["definitions", async () => {
                await tab("My Game Definitions").click();
                await page.locator("table tr:has(td)").nth(4).waitFor();
                await page.waitForFunction(() => [...document.images].every((i) => i.complete));
            }],
            ["settings", async () => {
                await tab("Settings").click();
                await page.locator("li").first().waitFor();
            }],
            ["about", async () => {
                await tab("About").click();
                await page.locator("pre").first().waitFor();
            }],
        ];
        const browser = await chromium.launch(browserOptions);
        const main = page;
        try {
            for (const width of [1400, 700]) {
                const sized = await browser.newContext({ viewport: { width, height: 900 } });
                await sized.route((url) => !["localhost", "127.0.0.1"].includes(url.hostname), (route) => route.abort());
                sized.setDefaultTimeout(10000);
                page = await sized.newPage();
                await page.goto(`${origin}/`);
                await checkScreens(width);
                await sized.close();
            }
        } finally {
            page = main;
            await browser.close();
        }

        async function checkScreens(width) {
            for (const [name, open] of screens) {
                await open();
                assert.deepEqual(await overlaps(), [], `${name} at ${width} pixels`);
                assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${name} fits ${width} pixels`);
                if (name === "editor") assert.ok(await cropRowFits(), `the crop buttons fit in one row at ${width} pixels`);
                // The About screen's licence texts make a page too tall to capture whole.
                await screenshot(`${name}-${width}`, name !== "about");
            }
        }
    });

    it("keeps only the newest reply of a sequence and reports the transport's failures", async () => {
        const unit = await context.newPage();
        await unit.route(`${origin}/slow`, async (route) => {
            await new Promise((r) => setTimeout(r, 300));
            await route.fulfill({ json: "first" });
        });
        await unit.route(`${origin}/fast`, (route) => route.fulfill({ json: "second" }));
        await unit.route(`${origin}/missing`, (route) => route.fulfill({ status: 404, json: { error: "gone" } }));
        await unit.route(`${origin}/broken`, (route) => route.fulfill({ status: 500, json: { partial: true } }));
        await unit.route(`${origin}/offline`, (route) => route.abort());
        await unit.goto(`${origin}/`);
        await unit.waitForFunction(() => typeof Marrowlume !== "undefined");
        const outcome = await unit.evaluate(async () => {
            const log = [];
            const record = (tag) => [(reply) => log.push(`${tag} ok ${JSON.stringify(reply)}`), (error) => log.push(`${tag} error ${error}`)];
            const sequence = new Marrowlume.TransactionSequence();
            sequence.perform("/slow", "", ...record("slow"));
            sequence.perform("/fast", "", ...record("fast"));
            const transaction = new Marrowlume.Transaction();
            transaction.perform("/missing", "", ...record("missing"));
            transaction.perform("/broken", "", ...record("broken"));
            transaction.perform("/offline", "", ...record("offline"));
            await new Promise((r) => setTimeout(r, 800));
            return log.sort();
        });
        assert.deepEqual(outcome, [
            'broken ok {"partial":true}',
            'fast ok "second"',
            "missing error gone",
            "offline error reuqest failed",
        ]);
        await unit.close();
    });

    it("computes crop regions, formats numbers and runs the small utilities", async () => {
        const unit = await context.newPage();
        await unit.goto(`${origin}/`);
        await unit.waitForFunction(() => typeof Marrowlume !== "undefined");
        const picture = `${host.base}/pictures/sky.png`;
        const outcome = await unit.evaluate(async (picture) => {
            const M = Marrowlume;
            const r = (region) => [region.getRegion().left, region.getRegion().top, region.getRegion().size];
            // The preview's picture layer.
            const layer = (region) => region.getElement().querySelector("div[style*='background-image']").style;
            const loaded = async (url, before) => {
                const region = new M.ImageRegion(256);
                region.setURL(url);
                if (before) before(region);
                for (let i = 0; i < 200 && !["341px auto", "512px auto"].includes(layer(region).backgroundSize); i++) {
                    await new Promise((resolve) => setTimeout(resolve, 10));
                }
                return region;
            };
            const out = {};
            const a = await loaded(picture);
            out.reset = r(a);
            out.resetStyle = [layer(a).backgroundSize, layer(a).backgroundPosition];
            a.zoomIn(10, M.Units.Percent);
            out.zoomIn = r(a);
            a.zoomOut(1, M.Units.Pixels);
            out.zoomOutPixel = r(a);
            a.setRegion(new M.Region(65, 15, 270));
            a.zoomOut(10, M.Units.Percent);
            out.zoomOutPercent = r(a);
            a.resetRegion();
            out.moves = [];
            for (let i = 0; i < 3; i++) {
                a.moveRight(10, M.Units.Percent);
                out.moves.push(a.getRegion().left);
            }
            for (let i = 0; i < 40; i++) a.zoomIn(10, M.Units.Percent);
            out.smallest = a.getRegion().size;
            // Zoomed out up to the whole picture: inside it while the square fits, then in its canvas (400 square,
            // the picture 50 pixels down in it), holding the picture's whole height.
            let inside = true;
            for (let i = 0; i < 40; i++) {
                a.moveDown(7, M.Units.Pixels);
                a.zoomOut(13, M.Units.Percent);
                const { left, top, size, filled } = a.getRegion();
                inside = inside && size <= 400 && (filled
                    ? left >= 0 && top >= 0 && left + size <= 400 && top + size <= 400 && top <= 50 && top + size >= 350
                    : size <= 300 && left >= 0 && top >= 0 && left + size <= 400 && top + size <= 300);
            }
            out.largest = [a.getRegion(), inside, a.isRegionValid()];
            out.wholeStyle = layer(a).backgroundPosition;
            // Back in: the square fits the picture again, inside it.
            for (let i = 0; i < 3; i++) a.zoomIn(10, M.Units.Percent);
            out.zoomedBackIn = a.getRegion();
            // Smaller than the whole, still taller than the picture: it moves in the canvas up to its edge.
            a.setRegion(new M.Region(0, 0, 400, true));
            a.zoomIn(10, M.Units.Percent);
            a.moveUp(50, M.Units.Percent);
            out.movedInCanvas = a.getRegion();
            // A filled region set before the picture loads is kept in the canvas's pixels.
            const whole = await loaded(picture, (region) => region.setRegion(new M.Region(0, 0, 400, true)));
            out.wholeKept = [whole.getRegion(), layer(whole).backgroundPosition];
            out.defaults = [M.defaultRegion(400, 300), M.defaultRegion(460, 215), M.defaultRegion(600, 900), M.defaultRegion(120, 100)].map((g) => [g.left, g.top, g.size, g.filled === true]);
            out.sources = [M.pictureSources("https://x/a.jpg"), M.pictureSources("https://x/a.jpg#local=steam/grid/1/2p.png"),
                M.pictureSources("#local=xbox/E/A%20B/l.png")];

            const kept = await loaded(picture, (region) => region.setRegion(new M.Region(20, 30, 200)));
            out.kept = r(kept);

            const editor = new M.ImageRegionEditor(256);
            document.body.appendChild(editor.getElement());
            editor.setURL(picture);
            for (let i = 0; i < 200 && editor.getRegion().size === 0; i++) await new Promise((resolve) => setTimeout(resolve, 10));
            const move = (x, buttons) =>
                editor.getElement().dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: 50, buttons, bubbles: true }));
            move(100, 1); // the first movement only records the position
            out.dragStart = editor.getRegion().left;
            move(102, 1);
            out.dragRight = editor.getRegion().left;
            move(200, 0);
            move(300, 0);
            out.dragWithoutButton = editor.getRegion().left;
            move(402, 1);
            out.dragToEdge = editor.getRegion().left;

            out.grouping = [0, 999, 1000, 123456, 1234567, 1234567890].map(M.groupNumber);
            out.mebibytes = [524287, 524288, 1.5 * 1048576, 2.5 * 1048576].map(M.mebibytes);
            out.statuses = ["Complete", "Incomplete", "Error", ""].map(M.parseStatus);

            const calls = [];
            const event = new M.Event0();
            const a1 = () => calls.push("A");
            event.subscribe(a1);
            event.subscribe(() => calls.push("B"));
            event.raise();
            event.subscribe(a1);
            event.unsubscribe(a1);
            event.raise();
            out.events = calls.join("");

            const text = new M.TextBox();
            let changes = 0;
            text.valueChanged.subscribe(() => changes++);
            text.setValue("x");
            const completing = new M.AutoCompleteTextBox(["a"]);
            completing.valueChanged.subscribe(() => changes++);
            completing.setValue("y");
            out.valueChanged = changes;

            const times = [];
            const timer = new M.IdleTimer(1000, () => times.push(performance.now()));
            let last = 0;
            for (let i = 0; i < 5; i++) {
                timer.input();
                last = performance.now();
                await new Promise((resolve) => setTimeout(resolve, 200));
            }
            await new Promise((resolve) => setTimeout(resolve, 1100));
            out.idle = [times.length, times.length === 1 && times[0] - last >= 999];
            return out;
        }, picture);
        assert.deepEqual(outcome, {
            reset: [50, 0, 300],
            resetStyle: ["341px auto", "-43px 0px"],
            zoomIn: [65, 15, 270],
            zoomOutPixel: [65, 15, 271],
            zoomOutPercent: [52, 2, 297],
            moves: [80, 100, 100],
            smallest: 16,
            largest: [{ left: 0, top: 0, size: 400, filled: true }, true, true],
            wholeStyle: "0px 32px",
            zoomedBackIn: { left: 54, top: 4, size: 292 },
            movedInCanvas: { left: 20, top: 0, size: 360, filled: true },
            wholeKept: [{ left: 0, top: 0, size: 400, filled: true }, "0px 32px"],
            defaults: [[0, 0, 400, true], [0, 0, 460, true], [0, 0, 900, true], [10, 0, 100, false]],
            sources: [["https://x/a.jpg"], ["/storePictures/steam/grid/1/2p.png", "https://x/a.jpg"], ["/storePictures/xbox/E/A%20B/l.png"]],
            kept: [20, 30, 200],
            dragStart: 50,
            dragRight: 44,
            dragWithoutButton: 44,
            dragToEdge: 0,
            grouping: ["0", "999", "1,000", "123,456", "1,234,567", "1234,567,890"],
            mebibytes: [0, 1, 2, 3],
            statuses: [1, 0, 3, 3],
            events: "BAB",
            valueChanged: 1,
            idle: [1, true],
        });
        await unit.close();
    });

    it("marks a game whose picture is unavailable and downloads it again with the editor's Retry", async () => {
        // A game defined with a picture that its host then no longer gives: the icon's download fails.
        const dawn = support.png(400, 300, (x, y) => [200 - Math.round(x / 4), 80 + Math.round(y / 5), (x * y) % 256]);
        const dawnFile = path.join(temporary, "dawn.png");
        fs.writeFileSync(dawnFile, dawn);
        const [dawnID] = support.pictureIDs(program, [dawnFile]);
        support.pictures["dawn.png"] = dawn;
        const zephyr = path.join(gamesDir, "Zephyr");
        const saved = await post("/setInstallationGame", {
            save: true,
            installation: { path: zephyr },
            game: { name: "Zephyr Dawn", executableFile: "zephyr.exe", identifierFile: "zephyr.exe",
                    iconURL: `${host.base}/pictures/dawn.png`, iconRegion: { left: 0, top: 0, size: 300 } },
        });
        assert.equal(saved.body.saveStatus, "Complete");
        delete support.pictures["dawn.png"];
        fs.rmSync(stateFile(`images/${dawnID}`));
        const icon = `/icons/${dawnID}_0_0_300_300`;
        assert.equal((await fetch(`${origin}${icon}`, { method: "POST" })).status, 404);

        await openInventory();
        const row = page.locator("table tr", { hasText: "Zephyr Dawn" });
        await expectText(row, "Picture unavailable: the address answered with status 404");
        await screenshot("installed-games-picture-unavailable");

        support.pictures["dawn.png"] = dawn;
        await openEditor("Zephyr Dawn");
        await expectText(page.locator("[role=status]"), "Picture unavailable: the address answered with status 404");
        await tabTo("Download the picture again");
        await page.keyboard.press("Enter");
        await expectText(page.locator("[role=status]"), "The picture was downloaded; its icon is made.");
        assert.equal(await page.getByRole("button", { name: "Download the picture again" }).isVisible(), false);
        await openInventory();
        assert.equal(await row.getByText(/Picture unavailable/).count(), 0);
        await page.waitForFunction((id) => {
            const img = [...document.querySelectorAll("img")].find((i) => i.src.includes(id));
            return img && img.naturalWidth === 256;
        }, dawnID);
    });

    it("says why a save failed and what the scan left out, in the service's words", async () => {
        await openEditor("Zephyr Dawn");
        const why = "Store couldn't store game (Store failed to save (saveUserGames couldn't write games (writeGames " +
            "couldn't write field (write /home/games.txt: No space left on device))))";
        await page.route(`${origin}/setInstallationGame`, async (route) => {
            if (!JSON.parse(route.request().postData()).save) return route.continue();
            const response = await route.fetch({ postData: JSON.stringify({ ...JSON.parse(route.request().postData()), save: false }) });
            await route.fulfill({ response, json: { ...(await response.json()), saveStatus: "Error", saveError: why } });
        });
        await saveButton().click();
        await expectError(`The game could not be saved: ${why}`);
        await page.unroute(`${origin}/setInstallationGame`);
        await screenshot("editor-save-failed");

        const note = "/games/Locked is left out: it could not be read (getInstallation couldn't walk /games/Locked (lstat: Permission denied))";
        await page.route(`${origin}/settings`, async (route) => {
            const response = await route.fetch();
            await route.fulfill({ response, json: { ...(await response.json()), notes: [note] } });
        });
        await tab("Settings").click();
        const shown = page.getByRole("note").filter({ hasText: note });
        await shown.waitFor();
        assert.equal(await shown.evaluate((e) => getComputedStyle(e).color), grey);
        await page.unroute(`${origin}/settings`);
        await screenshot("settings-notes");
    });

    it("shows one banner, and nothing else, once the launcher has stopped", async () => {
        await openInventory();
        assert.equal(await server.stop(), 0);
        await tab("My Game Definitions").click();
        const banner = page.getByText(/^The launcher is not running \(/);
        await banner.waitFor();
        assert.equal(await banner.textContent(), `The launcher is not running (no answer from ${new URL(origin).host}).`);
        await tab("Settings").click();
        await page.locator("table tr").first().locator("td").nth(1).locator("a").click();
        await page.waitForTimeout(300);
        assert.equal(await page.getByText(/^The launcher is not running/).count(), 1);
        assert.equal(await page.locator("[role=status]:visible").count(), 0, "no status line repeats it");
        assert.ok(await page.locator("table tr").first().isVisible(), "the screen stays");
        await screenshot("launcher-stopped");
    });
});

async function waitFor(condition, timeout = 5000) {
    const end = Date.now() + timeout;
    while (!condition()) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${condition}`);
        await new Promise((r) => setTimeout(r, 25));
    }
}

async function expectConsole(text) {
    await waitFor(() => consoleLines.some((line) => line.includes(text)));
}
