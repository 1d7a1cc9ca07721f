// Writes the client script: the licence texts the About screen shows, then the compiled client.
// Usage: node bundle.js COMPILED_JS LICENCES_DIR OUTPUT_JS
"use strict";
const fs = require("fs");
const path = require("path");

const [compiled, licencesDir, output] = process.argv.slice(2);
if (!compiled || !licencesDir || !output) {
    console.error("usage: node bundle.js COMPILED_JS LICENCES_DIR OUTPUT_JS");
    process.exit(2);
}
const manifest = JSON.parse(fs.readFileSync(path.join(licencesDir, "licences.json"), "utf8"));
const licences = manifest.map((entry) => ({
    notice: entry.notice,
    text: entry.files.map((file) => fs.readFileSync(path.join(licencesDir, file), "utf8").trimEnd()).join("\n\n"),
}));
// Plain ASCII, so the bytes embed as they are: every other character becomes a \u escape.
const ascii = (text) => text.replace(/[^\x00-\x7f]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
const script = ascii(
    "var Marrowlume;\n(function (Marrowlume) {\n    Marrowlume.licences = " +
    JSON.stringify(licences) +
    ";\n})(Marrowlume || (Marrowlume = {}));\n" +
    fs.readFileSync(compiled, "utf8"),
);
// Unchanged output keeps its time stamp, so the program is not rebuilt for nothing.
if (!fs.existsSync(output) || fs.readFileSync(output, "utf8") !== script) {
    fs.mkdirSync(path.dirname(output), { recursive: true });
    fs.writeFileSync(output, script);
}
