// With the network off, a PC with 100 Steam games and their library art in Steam's cache: the time until the
// review screen has a picture for every game, the time to save them all, and then the real program's time to the
// grid's first frame (its first screen of icons): with the icons that the panel made, and again with only the
// stored pictures, where the selection then goes down to the last game until every icon is made (the icons and
// pictures stored are counted).
//
//   node bench/local_covers.js [--games 100] [--runs 3] [--screenshots DIR]
//
// With --screenshots, the first run saves the review screen and the grid there (review.png, grid.png).
//
// Runs itself inside a private network namespace with only loopback (needs root), on an Xvfb screen of its own;
// needs a release build (build/release: marrowlume, panel_server, first_frame_watch).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn, spawnSync } = require("child_process");

const root = path.join(__dirname, "..");
const release = path.join(root, "build/release");
const support = require(path.join(root, "tests/panel/support"));

const option = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at >= 0 ? Number(process.argv[at + 1]) : fallback;
};
const games = option("--games", 100);
const runs = option("--runs", 3);
const screenshots = process.argv.includes("--screenshots") ? process.argv[process.argv.indexOf("--screenshots") + 1] : "";

function startXvfb() {
    for (let number = 120; number < 200; number++) {
        if (fs.existsSync(`/tmp/.X${number}-lock`)) continue;
        const server = spawn("Xvfb", [`:${number}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", "-br"], { stdio: "ignore" });
        for (let i = 0; i < 200; i++) {
            if (fs.existsSync(`/tmp/.X11-unix/X${number}`)) return { server, display: `:${number}` };
            spawnSync("sleep", ["0.05"]);
        }
        server.kill();
    }
    throw new Error("no Xvfb");
}

// Seconds from the program's start to the grid's first frame (its first screen of icons in): the watcher says
// "dark" once the screen is, then prints CLOCK_MONOTONIC's seconds when the grid shows (hrtime is that clock too).
// With `browse`, the selection then goes down to the last game, and the seconds from the start until every game's
// icon is in the icon store are returned too.
async function firstFrame(home, display, grid = "", browse = false) {
    const env = { ...process.env, DISPLAY: display };
    const watcher = spawn(path.join(release, "bench/first_frame_watch"), ["dark"], { env, stdio: ["ignore", "pipe", "inherit"] });
    watcher.stdout.setEncoding("utf8");
    let out = "";
    const line = (count) => new Promise((resolve) => {
        const check = () => out.split("\n").length > count && resolve(out.split("\n")[count - 1]);
        watcher.stdout.on("data", (text) => {
            out += text;
            check();
        });
        check();
    });
    if ((await line(1)) !== "dark") throw new Error("the watcher could not read the screen");
    const started = Number(process.hrtime.bigint()) / 1e9;
    const program = spawn(path.join(release, "marrowlume"), [], { env: { ...env, HOME: home }, stdio: "ignore" });
    const shown = Number(await line(2)) - started;
    let every = 0;
    if (browse) {
        const icons = path.join(home, ".marrowlume/icons");
        const made = () => fs.readdirSync(icons).filter((name) => !name.startsWith(".")).length;
        for (let row = 0; row * 6 < games && made() < games; row++) {
            spawnSync("xdotool", ["key", "Down"], { env });
            await new Promise((resolve) => setTimeout(resolve, 40));
        }
        for (let wait = 0; wait < 2000 && made() < games; wait++) await new Promise((resolve) => setTimeout(resolve, 10));
        every = Number(process.hrtime.bigint()) / 1e9 - started;
    }
    if (grid !== "") {
        spawnSync("xdotool", ["key", "Home"], { env });
        await new Promise((resolve) => setTimeout(resolve, 1500));
        spawnSync("import", ["-window", "root", grid], { env });
    }
    program.kill("SIGTERM");
    await new Promise((resolve) => program.on("exit", resolve));
    return browse ? [shown, every] : shown;
}

async function once(browser, display, pictures) {
    const temporary = fs.mkdtempSync(path.join(os.tmpdir(), "marrowlume-local-covers-"));
    const home = path.join(temporary, "home");
    fs.mkdirSync(home);
    // No picture search answers: every picture must come from the PC.
    const server = support.startPanelServer(path.join(release, "tests/panel/panel_server"), home, "http://127.0.0.1:9",
        [path.join(temporary, "pc"), `steam:${games}`]);
    const origin = `http://localhost:${await server.port}`;
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(`${origin}/`);
    await page.getByText(`${games} games found that are not defined yet:`).waitFor({ timeout: 60000 });
    const opened = performance.now();
    await page.getByRole("button", { name: "Review", exact: true }).click();
    await page.locator("tr:has(input[type=checkbox])").nth(games - 1).waitFor({ timeout: 60000 });
    await page.waitForFunction((count) => {
        const rows = [...document.querySelectorAll("tr:has(input[type=checkbox])")];
        return rows.length === count && rows.every((row) =>
            (row.querySelector("div[style*='background-image']")?.style.backgroundSize ?? "").match(/^[1-9]\d*px/));
    }, games, { timeout: 60000, polling: 10 });
    const reviewed = (performance.now() - opened) / 1000;
    if (pictures !== "") await page.screenshot({ path: path.join(pictures, "review.png") });
    const started = performance.now();
    await page.getByRole("button", { name: `Save ${games} games`, exact: true }).click();
    await page.getByText("Games found that are not defined yet", { exact: true }).waitFor({ state: "detached", timeout: 120000 });
    const saved = (performance.now() - started) / 1000;
    await page.close();
    if ((await server.stop()) !== 0) throw new Error("panel_server failed");

    // The icons that the panel's list of installed games made, then none: each made from its stored picture.
    const stored = (folder) => fs.readdirSync(path.join(home, ".marrowlume", folder)).filter((name) => !name.startsWith("."));
    const shown = await firstFrame(home, display);
    for (const icon of stored("icons")) fs.rmSync(path.join(home, ".marrowlume/icons", icon));
    const [made, every] = await firstFrame(home, display, pictures === "" ? "" : path.join(pictures, "grid.png"), true);
    const icons = stored("icons").length;
    const pictureCount = stored("images").length;
    if (process.argv.includes("--keep")) console.log(`kept ${temporary}`);
    else fs.rmSync(temporary, { recursive: true, force: true });
    return { reviewed, saved, shown, made, every, icons, pictures: pictureCount };
}

async function main() {
    if (!process.argv.includes("--inside")) {
        const inside = spawnSync("unshare", ["-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@" --inside', process.execPath, ...process.argv.slice(1)],
            { stdio: "inherit" });
        process.exit(inside.status ?? 1);
    }
    const { chromium } = require(path.join(root, "webclient/node_modules/playwright-core"));
    const { server, display } = startXvfb();
    const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    });
    try {
        console.log(`${games} Steam games with library art, no network: seconds per run`);
        console.log("run  review: every picture  saving all  first start: first screen  icons to make: first screen  " +
            "down to the last, every icon made  icons  pictures");
        const results = [];
        for (let run = 1; run <= runs; run++) {
            const result = await once(browser, display, run === 1 ? screenshots : "");
            results.push(result);
            console.log(`${String(run).padStart(3)}  ${result.reviewed.toFixed(2).padStart(21)}  ${result.saved.toFixed(2).padStart(10)}  ` +
                `${result.shown.toFixed(2).padStart(25)}  ${result.made.toFixed(2).padStart(28)}  ` +
                `${result.every.toFixed(2).padStart(34)}  ${String(result.icons).padStart(5)}  ${String(result.pictures).padStart(8)}`);
        }
        const median = (key) => results.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(results.length / 2)];
        console.log(`median ${median("reviewed").toFixed(2).padStart(19)}  ${median("saved").toFixed(2).padStart(10)}  ` +
            `${median("shown").toFixed(2).padStart(25)}  ${median("made").toFixed(2).padStart(28)}  ${median("every").toFixed(2).padStart(34)}`);
    } finally {
        await browser.close();
        server.kill();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
