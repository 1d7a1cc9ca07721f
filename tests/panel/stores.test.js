// The stores' libraries and games found on a fixture PC (made by panel_server), end to end in Chromium: Settings
// lists the libraries and adds them, the editor starts from a suggestion, and the review screen defines the found
// games at once. Pictures and the picture search come from a fake host on loopback.
"use strict";
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { chromium } = require(path.join(__dirname, "../../webclient/node_modules/playwright-core"));
const support = require("./support");

const program = process.env.PANEL_SERVER;
const artifacts = process.env.PANEL_ARTIFACTS || path.join(__dirname, "../../artifacts/panel");
const grey = "rgb(128, 128, 128)";
const red = "rgb(255, 0, 0)";
const green = "rgb(0, 255, 0)";

// The fixture PC's games: found by their stores' records, and two folders only their files name.
const foundGames = [
    "Moss Orchard", "Underworld Run", "Signal Tower", "Hollow Tower", "Orchard Keeper", "Sky Harbor", "Fjord Runner",
    "Star Rally", "Dune Patrol", "Tide Breakers", "Forest Run & Friends", "Ember Tales", "Pixel Pilgrim", "Quarry Quest",
    "Fiddle Head", "Marsh Lights",
];
const fromFiles = ["Half Done", "Halfway"];
// The folder in appinfo.vdf's name of Moss Orchard's cover.
const mossHash = "3f5a0c1b2d4e6f708192a3b4c5d6e7f809a1b2c3";

let temporary, home, pc, host, server, browser, page, origin;
const apiRequests = [];

const readState = (name) => fs.readFileSync(path.join(home, ".marrowlume", name), "utf8");
const button = (name) => page.getByRole("button", { name, exact: true });
const tab = (name) => page.locator("a", { hasText: name }).first();

// Picture files (any name; those holding "missing" are not there), Steam's pictures by app (one cover missing), and
// a search page whose first hit does not load.
async function startHost() {
    const bytes = Object.values(support.pictures);
    const picture = (name) => bytes[[...name].reduce((sum, c) => sum + c.charCodeAt(0), 0) % bytes.length];
    const searches = [];
    let base = "";
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://127.0.0.1");
        const name = decodeURIComponent(url.pathname);
        const png = () => {
            response.writeHead(200, { "Content-Type": "image/png" });
            response.end(picture(name));
        };
        if (name.startsWith("/pictures/") && !name.includes("missing")) return png();
        if (name.startsWith("/store_item_assets/steam/apps/") && !name.includes("/1145360/library_600x900_2x")) return png();
        if (name === "/search") {
            const query = url.searchParams.get("q") ?? "";
            searches.push(query);
            const slug = query.replace(/ box art$/, "").toLowerCase().replace(/[^a-z0-9]+/g, "-");
            const divs = [`missing-${slug}.png`, `${slug}.png`].map(
                (file) => `<div class="rg_meta">${JSON.stringify({ ou: `${base}/pictures/${file}` })}</div>`,
            );
            response.writeHead(200, { "Content-Type": "text/html" });
            return response.end(`<html><body>${divs.join("\n")}</body></html>`);
        }
        response.writeHead(404);
        response.end();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    return { base, searches, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function startServer() {
    server = support.startPanelServer(program, home, host.base, [pc]);
    origin = `http://localhost:${await server.port}`;
}

async function screenshot(name) {
    await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });
}

const tabTo = (name) => support.tabTo(page, name);

// The rows of "Found on this PC": store, directory, games.
async function foundRows() {
    return page.locator("tr", { has: page.getByRole("button", { name: /^Add \// }) }).evaluateAll((rows) =>
        rows.map((row) => [...row.querySelectorAll("td")].slice(0, 3).map((td) => td.textContent)),
    );
}

async function openSettings() {
    await tab("Settings").click();
    await page.getByText("Found on this PC", { exact: true }).waitFor();
}

async function openInventory() {
    await tab("Installed Games").click();
    await page.locator("table tr").first().waitFor();
}

async function openReview(count) {
    await openInventory();
    const notice = page.getByText(`${count} games found that are not defined yet:`);
    await notice.waitFor();
    await button("Review").click();
    await page.getByText("Games found that are not defined yet", { exact: true }).waitFor();
    await page.locator("tr:has(input[type=checkbox])").nth(count - 1).waitFor();
}

// Every row has its picture, or has said that there is none.
async function picturesSettled() {
    await page.waitForFunction(
        () => ![...document.querySelectorAll("tr:has(input[type=checkbox])")].some((row) =>
            /Looking for a picture/.test(row.textContent) ||
            !(row.querySelector("div[style*='background-image']")?.style.backgroundSize ?? "").match(/^[1-9]\d*px/) &&
                !/No picture was found/.test(row.textContent),
        ),
        null,
        { timeout: 60000 },
    );
}

const reviewNames = () => page.locator("tr:has(input[type=checkbox]) input[type=text][aria-label^='Name of']").evaluateAll((inputs) => inputs.map((i) => i.value));

describe("stores' libraries in Chromium", { timeout: 240000 }, () => {
    before(async () => {
        assert.ok(program, "PANEL_SERVER names the panel_server program");
        fs.mkdirSync(artifacts, { recursive: true });
        temporary = fs.mkdtempSync(path.join(os.tmpdir(), "marrowlume-stores-"));
        home = path.join(temporary, "home");
        pc = path.join(temporary, "pc");
        fs.mkdirSync(home);
        host = await startHost();
        await startServer();
        browser = await chromium.launch({
            executablePath: "/usr/bin/chromium",
            headless: true,
            args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
        });
        const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
        await context.route((url) => !["localhost", "127.0.0.1"].includes(url.hostname), (route) => route.abort());
        context.setDefaultTimeout(10000);
        page = await context.newPage();
        page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
        page.on("request", (request) => {
            const url = new URL(request.url());
            if (url.port === new URL(origin).port && request.method() === "POST") {
                apiRequests.push({ path: url.pathname, body: request.postData() });
            }
        });
    });

    after(async () => {
        if (browser) await browser.close();
        const exitCode = server ? await server.stop() : 0;
        if (host) await host.close();
        if (temporary) fs.rmSync(temporary, { recursive: true, force: true });
        assert.equal(exitCode, 0, `panel_server ended with ${exitCode}`);
    });

    it("lists the libraries found on this PC in Settings, notes an unreadable record in grey, and adds one", async () => {
        await page.goto(`${origin}/`);
        await openSettings();
        const rows = await foundRows();
        assert.equal(rows.length, 15);
        assert.deepEqual(rows[0], ["Steam", `${pc}/C/Program Files (x86)/Steam/steamapps/common/*`, "1 game"]);
        assert.deepEqual(rows[3], ["GOG", `${pc}/D/GOG Games/*`, "2 games"]);
        assert.deepEqual(rows.map((r) => r[0]), [
            "Steam", "Steam", "Steam", "GOG", "Epic", "Epic", "EA", "EA", "Ubisoft", "Xbox", "Xbox", "itch", "Amazon", "legendary", "Heroic",
        ]);
        const note = page.getByText(`Xbox: ${pc}/C/.GamingRoot could not be read (a corrupt count of 300 folders)`, { exact: true });
        assert.equal(await note.evaluate((e) => getComputedStyle(e).color), grey);
        await button("Add all").waitFor();
        await screenshot("settings-found-on-this-pc");

        const steam = `${pc}/C/Program Files (x86)/Steam/steamapps/common/*`;
        await page.getByRole("button", { name: `Add ${steam}` }).click();
        await page.locator("li > span", { hasText: steam }).waitFor();
        // Added through the directory list's change: the defaults (no settings file yet) and the library.
        assert.deepEqual(readState("settings.txt").split("\n").slice(-1), [steam]);
        await page.getByText("Found on this PC", { exact: true }).waitFor();
        await page.waitForFunction(() => document.querySelectorAll("button[aria-label^='Add /']").length === 14);
        assert.equal((await foundRows()).length, 14);
    });

    it("opens the editor pre-filled from a store's suggestion", async () => {
        await openInventory();
        await page.getByText("2 games found that are not defined yet:").waitFor();
        await page.locator("table tr", { hasText: "Moss Orchard" }).locator("td").nth(1).locator("a").click();
        await button("Save").waitFor();
        const fields = await page.locator("input[type=text]").evaluateAll((inputs) => inputs.map((i) => i.value));
        assert.deepEqual(fields, [
            "Moss Orchard",
            "MossOrchard.exe",
            "MossOrchard.exe",
            // The user's own grid art on this PC, after the web address that appinfo.vdf gives.
            `${host.base}/store_item_assets/steam/apps/629730/${mossHash}/library_600x900_2x.jpg#local=steam/grid/39734273/629730p.png`,
            "Moss Orchard box art",
        ]);
        const note = page.getByText("Suggested from Steam app 629730: every field can still be changed.", { exact: true });
        assert.equal(await note.evaluate((e) => getComputedStyle(e).color), grey);
        // The executables first in the completion list, best first.
        const options = await page.locator("datalist").first().evaluate((list) => [...list.options].map((o) => o.value));
        assert.deepEqual(options.slice(0, 1), ["MossOrchard.exe"]);
        // Every field checks out, and the picture loads: ready to save as it stands.
        await page.waitForFunction(() => [...document.querySelectorAll("span")].filter((s) => s.textContent === "\u2713 Complete").length === 4);
        await page.waitForFunction(() => [...document.querySelectorAll("button")].some((b) => b.textContent === "Save" && !b.disabled));
        // Read from the PC (a JPEG named .png), and portrait: whole in the square.
        assert.equal(await page.locator("div[style*='background-image']").evaluate((e) => e.style.backgroundImage),
            'url("/storePictures/steam/grid/39734273/629730p.png")');
        assert.equal(await page.locator("img[alt='']").evaluate((e) => e.style.display), "block");
        await screenshot("editor-suggested");
        await button("Cancel").click();
    });

    it("opens the editor from a review row that has no picture", async () => {
        // The search finds nothing for the folder that no store names.
        await page.route(`${origin}/images`, (route) =>
            JSON.parse(route.request().postData()) === "Half Done box art"
                ? route.fulfill({ status: 200, contentType: "application/json; charset=utf-8", body: "[]" })
                : route.continue(),
        );
        await openReview(2);
        await picturesSettled();
        const row = page.locator("tr", { has: page.getByRole("textbox", { name: "Name of Half Done" }) });
        await row.getByText("No picture was found:").waitFor();
        assert.equal(await row.locator("input[type=checkbox]").isChecked(), false);
        await screenshot("review-no-picture");
        await row.getByRole("link", { name: "Define Half Done in the editor" }).click();
        await button("Save").waitFor();
        const fields = await page.locator("input[type=text]").evaluateAll((inputs) => inputs.map((i) => i.value));
        assert.deepEqual(fields.slice(0, 2), ["Half Done", "HalfDone.exe"]);
        await page.getByText("Suggested from file names: every field can still be changed.", { exact: true }).waitFor();
        await button("Cancel").click();
        await page.unroute(`${origin}/images`);
    });

    it("defines three found games in one save on the review screen, one failing on its row, by keyboard", async () => {
        await openSettings();
        await page.getByRole("button", { name: `Add ${pc}/D/GOG Games/*` }).click();
        await page.locator("li > span", { hasText: `${pc}/D/GOG Games/*` }).waitFor();
        await openReview(4);
        assert.deepEqual(await reviewNames(), ["Half Done", "Moss Orchard", "Hollow Tower", "Orchard Keeper"]);
        await picturesSettled();
        const checks = () => page.locator("input[type=checkbox]").evaluateAll((boxes) => boxes.map((b) => b.checked));
        assert.deepEqual(await checks(), [true, true, true, true]);
        await screenshot("review");

        // Leave one out with the keyboard, empty another's name, then save.
        await page.locator("body").click({ position: { x: 5, y: 5 } });
        await tabTo("Define Half Done");
        await page.keyboard.press(" ");
        assert.deepEqual(await checks(), [false, true, true, true]);
        await page.getByRole("textbox", { name: "Name of Orchard Keeper" }).fill("");
        // Every text the screen's status line shows, in order.
        await page.evaluate(() => {
            const line = [...document.querySelectorAll("[role=status]")].pop();
            window.progress = [];
            new MutationObserver(() => window.progress.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
        });
        const sent = apiRequests.filter((r) => r.path === "/setInstallationGame").length;
        await tabTo("Save 3 games");
        await page.keyboard.press("Enter");
        const summary = page.getByText("Saved 2 of 3 games; each of the others says why.", { exact: true });
        await summary.waitFor({ timeout: 20000 });
        assert.deepEqual((await page.evaluate(() => window.progress)).filter((t) => t.startsWith("Saving")), [
            "Saving 1 of 3", "Saving 2 of 3", "Saving 3 of 3",
        ]);
        assert.equal(await summary.evaluate((e) => getComputedStyle(e).color), red);
        const rowText = (name) => page.locator("tr", { has: page.getByRole("textbox", { name: `Name of ${name}` }) }).locator("td").nth(2);
        const failure = rowText("Orchard Keeper").getByText("\u2715 The game could not be saved: the launcher refused it (not complete: Name).");
        assert.equal(await failure.evaluate((e) => getComputedStyle(e).color), red);
        for (const name of ["Moss Orchard", "Hollow Tower"]) {
            assert.equal(await rowText(name).getByText("\u2713 Saved").evaluate((e) => getComputedStyle(e).color), green);
        }
        const saves = apiRequests.filter((r) => r.path === "/setInstallationGame").slice(sent).map((r) => JSON.parse(r.body));
        assert.deepEqual(saves.map((s) => [s.save, s.game.name]), [[true, "Moss Orchard"], [true, "Hollow Tower"], [true, ""]]);
        // The GOG cover from Galaxy's web cache (WebP), landscape: whole, filled.
        const cover = `${"c".repeat(64)}_glx_vertical_cover.webp`;
        assert.deepEqual(saves[1].game, {
            builtin: false,
            name: "Hollow Tower",
            executableFile: "bin/tower.exe",
            identifierFile: "goggame-1207658924.info",
            iconURL: `https://images.gog-statics.com/${cover}#local=gog/webcache/51234/gog/1207658924/${cover}`,
            iconRegion: { left: 0, top: 0, size: 72, filled: true },
        });
        // Only the game without a store's picture was searched for.
        assert.ok(host.searches.includes("Half Done box art"));
        assert.ok(!host.searches.includes("Hollow Tower box art"));
        assert.match(readState("games.txt"), /Moss Orchard\nMossOrchard.exe\nMossOrchard.exe\n[0-9a-f]{32}~fill_0_0_90_90\n[^\n]*#local=steam\/grid\/39734273\/629730p.png\n/);
        assert.match(readState("games.txt"), /Hollow Tower\nbin\/tower.exe\ngoggame-1207658924.info\n/);
        await screenshot("review-one-failed");

        // The failed row, mended, saves on its own; then the installed games show.
        await page.getByRole("textbox", { name: "Name of Orchard Keeper" }).fill("Orchard Keeper");
        await button("Save 1 game").click();
        await page.locator("table tr", { hasText: "Orchard Keeper" }).waitFor();
        assert.match(readState("games.txt"), /Orchard Keeper\ngame\/keeper.exe\ngoggame-1495134320.info\n/);
    });

    it("adds every library, reviews and saves every found game; after a restart each is identified with its icon", async () => {
        // The flat cache's copies of one game are gone since: its Steam addresses are tried in order.
        for (const file of ["1145360_library_600x900.jpg", "1145360_header.jpg"]) {
            fs.rmSync(path.join(pc, "C/Program Files (x86)/Steam/appcache/librarycache", file));
        }
        await openSettings();
        await button("Add all").click();
        await page.getByText("Every store library found here is scanned.", { exact: true }).waitFor({ timeout: 20000 });
        // Three games are defined; the other fifteen found wait.
        await openReview(15);
        await screenshot("review-all");
        await picturesSettled();
        assert.deepEqual((await reviewNames()).sort(), [...foundGames, ...fromFiles].filter((n) => !["Moss Orchard", "Hollow Tower", "Orchard Keeper"].includes(n)).sort());
        // The cover that Steam does not have gives way to its next address.
        const background = (name) => page.locator("tr", { has: page.getByRole("textbox", { name: `Name of ${name}` }) })
            .locator("div[style*='background-image']").evaluate((e) => e.style.backgroundImage);
        assert.match(await background("Underworld"), /\/store_item_assets\/steam\/apps\/1145360\/library_600x900\.jpg/);
        // The others from the PC: the library cache's header, an Xbox logo's largest variant.
        assert.match(await background("SignalTower"), /\/storePictures\/steam\/librarycache\/220\/header\.jpg/);
        assert.match(await background("Forest Run"), /\/storePictures\/xbox\/E\/XboxGames\/Forest%20Run\/Content\/Logo480\.scale-200\.png/);
        await button("Save 15 games").click();
        // Every one saved: the installed games show, with nothing left to review.
        await page.getByText("Games found that are not defined yet", { exact: true }).waitFor({ state: "detached", timeout: 60000 });
        await page.locator("table tr").nth(10).waitFor();
        await page.waitForTimeout(500);
        assert.equal(await page.getByText(/games? found that (is|are) not defined yet/).count(), 0);

        // A new start: every found game is identified, with an icon cut from its picture.
        assert.equal(await server.stop(), 0);
        await startServer();
        await page.goto(`${origin}/`);
        await page.locator("table tr").nth(10).waitFor();
        const list = await (await fetch(`${origin}/installations`, { method: "POST", body: '""' })).json();
        const identified = list.installations.filter((i) => i.identified).map((i) => i.names[0]).sort();
        assert.deepEqual(identified, [...foundGames, ...fromFiles].sort());
        assert.deepEqual(list.installations.filter((i) => !i.identified).map((i) => path.basename(i.path)).sort(), ["Steamworks Shared", "pilgrim-songs"]);
        await page.waitForFunction((count) => [...document.images].filter((i) => i.src.includes("/icons/") && i.naturalWidth === 256).length === count,
            identified.length, { timeout: 60000 });
        await screenshot("installed-games-after-review");
    });
});
