// node dosbox_x.js PACKAGE FOLDER CONFIGURATION SECONDS: one headless start
// of DOSBox-X (the npm package `emulators`, whose folder is PACKAGE) with
// every file of FOLDER as drive C:, running C:\RUN.BAT, whose last line
// writes the end mark. When the mark comes, every file of drive C: (new
// ones and changed ones, disk images among them) is written back into
// FOLDER, and those deleted are deleted there and the start ends with status 0. CONFIGURATION is the emulator's
// configuration file without its [autoexec] section. Status 2: the
// emulator died (its message on standard error); 124: out of time. A
// start that did not end with 0 wrote nothing back.
"use strict";

const fs = require("fs");
const path = require("path");

const [packageDir, folder, configurationFile, seconds] = process.argv.slice(2);
const endMark = "DOSBOX-X-BATCH-DONE";

function die(status, message) {
    process.stderr.write(message + "\n");
    process.exit(status);
}

process.on("uncaughtException", (e) => die(2, "died: " + (e && e.stack ? e.stack : e)));
process.on("unhandledRejection", (e) => die(2, "died: " + (e && e.stack ? e.stack : e)));
setTimeout(() => die(124, "out of time"), Number(seconds) * 1000).unref();

function filesOf(directory, prefix = "") {
    const files = [];
    for (const entry of fs.readdirSync(directory, { withFileTypes: true })) {
        const name = prefix + entry.name;
        if (entry.isDirectory()) files.push(...filesOf(path.join(directory, entry.name), name + "/"));
        else files.push({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(directory, entry.name))) });
    }
    return files;
}

// The emulator's own folder (.jsdos) is not drive C:'s.
function pathsOf(node, prefix = "") {
    const paths = [];
    for (const child of node.nodes || []) {
        const name = prefix + child.name;
        if (child.nodes === null) paths.push(name);
        else if (name !== ".jsdos") paths.push(...pathsOf(child, name + "/"));
    }
    return paths;
}

async function main() {
    require(path.join(packageDir, "dist", "emulators.js"));
    const emulators = global.emulators;
    emulators.pathPrefix = path.join(packageDir, "dist") + "/";
    const configuration =
        fs.readFileSync(configurationFile, "utf8") + "\n[autoexec]\n@echo off\nmount c .\nc:\ncall RUN.BAT\necho " + endMark + "\n";
    const files = filesOf(folder);
    const ci = await emulators.dosboxXNode([{ dosboxConf: configuration, jsdosConf: { version: "8" } }, ...files]);
    let console = "";
    let ending = false;
    ci.events().onStdout(async (text) => {
        console += text;
        // A program's last line may have no line end: the mark ends a line.
        if (ending || !console.split(/\r?\n/).some((line) => line.trim().endsWith(endMark))) return;
        ending = true;
        const tree = await ci.fsTree();
        const kept = new Set(pathsOf(tree));
        for (const file of files) if (!kept.has(file.path)) fs.rmSync(path.join(folder, file.path), { force: true });
        for (const name of kept) {
            const contents = await ci.fsReadFile(name);
            const target = path.join(folder, name);
            fs.mkdirSync(path.dirname(target), { recursive: true });
            fs.writeFileSync(target, contents);
        }
        process.stdout.write(console.replace(/\x1b\[[0-9;]*m/g, ""));
        process.exit(0);
    });
}

main();
