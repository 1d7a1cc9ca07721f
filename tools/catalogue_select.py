#!/usr/bin/env python3
"""Chooses the built-in catalogue's rows from the catalogue source data.

Reads SOURCE_DIR/sources.tsv and the cross-check lists in SOURCE_DIR/crosscheck, applies the rules below and
writes data/catalogue-selection.tsv (one row per definition: source picture, name, identifier file, icon square
override). Prints what was left out and why. Picture identifiers and regions are not computed here: the C++
tool (tools/catalogue_tool.cpp) does that with the program's own decoder and hash.

    python3 tools/catalogue_select.py [SOURCE_DIR] [--output FILE] [--evidence]

SOURCE_DIR defaults to ../shared/catalogue beside the repository.
"""

import argparse
import collections
import csv
import json
import os
import re
import sys

COUNT = 205

# Rows judged by hand, keyed by the game's folder in the source repository.
EXCLUDED = {
    "game-bloodborne": ("emulator", "shadps4.exe is a console emulator and CUSA03173/eboot.bin its ROM"),
    "game-gzdoom": ("emulator", "DML/DML_v2.6.exe is a mod loader for a source port, not the game's files"),
    "game-armoredcorevifiresofrubicon": ("placeholder", "executable is the placeholder ./XXX.exe"),
    "game-xcom": ("placeholder", "executable is the placeholder Binaries/Win32/XXX.exe"),
    "game-teso": ("launcher", "executable is the publisher's store launcher Bethesda.net_Launcher.exe"),
    "game-divinityoriginalsin2": ("launcher", "executable is bin/SupportTool.exe, a support tool, not the game"),
    "game-doometernal": ("launcher", "executable is the engine launcher launcher/idTechLauncher.exe, not the game"),
    "game-doomthedarkages": ("launcher", "executable is the engine launcher idTechLauncher.exe, only a folder besides"),
    "game-enderal": ("mod", "total conversion run through Skyrim's TESV.exe: a real installation also matches Skyrim"),
    "game-nehrim": ("mod", "total conversion run through Oblivion.exe, another game's executable"),
    "game-thelastofuspart1": ("ambiguous", "only launcher.exe, which Part II has too"),
    "game-thelastofuspart2": ("ambiguous", "only launcher.exe, which Part I has too"),
    "game-vermintide2": ("ambiguous", "only launcher/Launcher.exe, which Darktide has too"),
    "game-daemonxmachinatitanicscion": ("ambiguous", "only Game.exe (and a folder), a name that countless games use"),
    "game-runefactoryguardiansofazuma": ("ambiguous", "only Game.exe (and a folder), a name that countless games use"),
    "game-lookoutside": ("ambiguous", "only Game.exe, a name that countless games use"),
    "game-footballmanager26": ("ambiguous", "only fm.exe, the executable of every Football Manager edition"),
    "game-darkmessiahofmightandmagic": ("ambiguous", "only mm.exe, which Motorsport Manager uses too"),
}

# Required files that many unrelated games ship: they do not tell one game from another.
NOT_DISTINCTIVE = {"version.xml", "unityplayer.dll", "gameassembly.dll"}

# Cross-check hits that name another game, so they do not corroborate the row.
UNRELATED_EVIDENCE = {
    "game-keeper": "keeperrl/keeper.exe is another game",
    "game-mechwarrior5clans": "MechWarrior.exe is listed for MechWarrior 5: Mercenaries, another game",
    "game-residentevil5goldedition": "Launcher.exe is listed only for unrelated games",
    "game-batmanarkhamcity": "BmLauncher.exe is listed only for Arkham Asylum",
    "game-warhammer40kdarktide": "launcher/Launcher.exe is listed only for other games",
}

# Squares that frame the art clearly better than the centred one (the subject stands off centre), judged by eye:
# folder -> (left, top, size).
REGIONS = {
    "game-aplaguetalerequiem": (260, 0, 360),
    "game-assassinscreed": (280, 0, 360),
    "game-balatro": (240, 0, 360),
    "game-bioshock": (260, 0, 360),
    "game-bioshock2": (250, 0, 360),
    "game-blackmythwukong": (210, 0, 360),
    "game-borderlands2": (200, 0, 360),
    "game-borderlands4": (250, 0, 360),
    "game-deusexmankinddivided": (40, 0, 360),
    "game-finalfantasy16": (240, 0, 360),
    "game-hades": (200, 0, 360),
    "game-madmax": (240, 0, 360),
    "game-oni": (0, 0, 225),
    "game-painkillerblackedition": (0, 0, 360),
    "game-pathologic2": (0, 0, 360),
    "game-reddeadredemption2": (250, 0, 360),
    "game-rocksmith2014editionremastered": (280, 0, 360),
    "game-shadowrunreturns": (0, 0, 225),
    "game-untitledgoose": (280, 0, 360),
    "game-warhammer40000spacemarine2": (240, 0, 360),
}

GENERIC_FOLDERS = {"bin", "bin32", "bin64", "binaries", "win32", "win64", "x64", "x86", "system", "ship", "retail",
                   "launcher", "game", "release"}


def clean(path):
    return "/".join(part for part in path.replace("\\", "/").split("/") if part not in ("", "."))


def words(text):
    return {w for w in re.findall(r"[a-z0-9]+", text.lower()) if len(w) > 1 and w not in ("the", "of", "and")}


def shares_word(first, second):
    return any(not w.isdigit() for w in words(first) & words(second))


def compact(text):
    return re.sub(r"[^a-z0-9]", "", text.lower())


def folder_of(row):
    return row["path"].split("/")[0]


def is_file(path):
    last = path.rsplit("/", 1)[-1]
    return "." in last.strip(".") and "?" not in path


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repository = os.path.dirname(here)
    parser = argparse.ArgumentParser()
    parser.add_argument("source", nargs="?", default=os.path.join(repository, "..", "shared", "catalogue"))
    parser.add_argument("--evidence", action="store_true", help="list the cross-check hits of each chosen row")
    parser.add_argument("--output", default=os.path.join(repository, "data", "catalogue-selection.tsv"))
    arguments = parser.parse_args()

    with open(os.path.join(arguments.source, "sources.tsv"), newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))

    discord = collections.defaultdict(set)
    with open(os.path.join(arguments.source, "crosscheck", "discord_executables.txt"), encoding="utf-8") as f:
        for line in f:
            entry = line.strip()
            if entry:
                discord[entry.rsplit("/", 1)[-1]].add(entry)
    with open(os.path.join(arguments.source, "crosscheck", "gameIndex.json"), encoding="utf-8") as f:
        index = json.load(f)
    index_by_binary = collections.defaultdict(list)
    index_by_steam = {}
    for game in index:
        for binary in game.get("bin") or []:
            index_by_binary[clean(binary).lower().rsplit("/", 1)[-1]].append(game)
        steam = (game.get("id") or {}).get("steam")
        if steam:
            index_by_steam[str(steam)] = game

    left_out = collections.defaultdict(list)
    candidates = []
    for row in rows:
        folder = folder_of(row)
        executable = clean(row["exe"])
        label = f"{row['name']} ({row['repo']}/{row['path']})"
        if not executable:
            group = "no executable (box art of the classic-games thumbnails repository)" \
                if row["repo"].startswith("libretro-thumbnails/") else "no executable stated by the source"
            left_out[group].append(label)
            continue
        if folder in EXCLUDED:
            group, why = EXCLUDED[folder]
            left_out[group].append(f"{label}: {why}")
            continue
        candidates.append({"row": row, "folder": folder, "executable": executable})

    # Identifier file: a required file (not a folder) that no other candidate requires and that is not the
    # executable itself; else the executable.
    required_by = collections.Counter()
    for candidate in candidates:
        for item in {clean(x).lower() for x in candidate["row"]["required_files"].split("|") if clean(x)}:
            required_by[item] += 1
    for candidate in candidates:
        executable = candidate["executable"]
        chosen = executable
        for item in candidate["row"]["required_files"].split("|"):
            item = clean(item)
            if not item or not is_file(item) or item.lower() == executable.lower():
                continue
            if item.rsplit("/", 1)[-1].lower() in NOT_DISTINCTIVE or required_by[item.lower()] > 1:
                continue
            chosen = item
            break
        candidate["identifier"] = chosen

    # Corroboration of the executable's name by the cross-check lists.
    for candidate in candidates:
        row = candidate["row"]
        base = candidate["executable"].lower().rsplit("/", 1)[-1]
        evidence = []
        steam = index_by_steam.get(row["steam_appid"])
        if steam and any(clean(b).lower().rsplit("/", 1)[-1] == base for b in steam.get("bin") or []):
            evidence.append(f"index entry of Steam app {row['steam_appid']}")
        for entry in sorted(discord.get(base, ())):
            folder = entry.rsplit("/", 1)[0] if "/" in entry else ""
            related = shares_word(folder, row["name"]) or (compact(folder) and (
                compact(folder) in compact(row["name"]) or compact(row["name"]) in compact(folder)))
            in_path = candidate["executable"].lower().endswith(entry)
            if not folder or words(folder) <= GENERIC_FOLDERS or related or in_path:
                evidence.append(f"detected executable {entry}")
        for game in index_by_binary.get(base, []):
            if shares_word(game["name"], row["name"]):
                evidence.append(f"index entry {game['name']}")
        if candidate["folder"] in UNRELATED_EVIDENCE:
            evidence = []
        candidate["evidence"] = evidence

    # Corroborated rows first; then rows whose identifier file differs from the executable, rows whose source
    # names the executable directly, and older releases (lower Steam ids). Source order breaks ties.
    def rank(item):
        position, candidate = item
        row = candidate["row"]
        steam = int(row["steam_appid"]) if row["steam_appid"].isdigit() else sys.maxsize
        return (not candidate["evidence"], candidate["identifier"] == candidate["executable"],
                row["exe_src"] != "executable", steam, position)

    ranked = [c for _, c in sorted(enumerate(candidates), key=rank)]
    chosen, spare = ranked[:COUNT], ranked[COUNT:]
    for candidate in spare:
        left_out["surplus: uncorroborated executable, ranked below the " + str(COUNT)].append(
            f"{candidate['row']['name']} ({candidate['row']['repo']}/{candidate['row']['path']})")

    check(chosen)
    unused = set(REGIONS) - {c["folder"] for c in chosen}
    if unused:
        sys.exit(f"region given for rows that are not chosen: {sorted(unused)}")
    chosen.sort(key=lambda c: (c["row"]["name"].lower(), c["row"]["name"]))
    with open(arguments.output, "w", encoding="utf-8", newline="") as out:
        out.write("local_file\tname\tidentifier_file\tregion\n")
        for candidate in chosen:
            region = REGIONS.get(candidate["folder"])
            out.write("\t".join([candidate["row"]["local_file"], candidate["row"]["name"], candidate["identifier"],
                                 " ".join(map(str, region)) if region else ""]) + "\n")

    corroborated = sum(1 for c in chosen if c["evidence"])
    distinct = sum(1 for c in chosen if c["identifier"] != c["executable"])
    print(f"{len(rows)} source rows, {len(candidates)} candidates, {len(chosen)} chosen "
          f"({corroborated} corroborated, {distinct} with an identifier file other than the executable)")
    for group in sorted(left_out):
        print(f"\nleft out, {group}: {len(left_out[group])}")
        for label in left_out[group]:
            print(f"  {label}")
    print()
    for candidate in chosen:
        if not candidate["evidence"]:
            print(f"chosen without corroboration: {candidate['row']['name']} ({candidate['executable']})")
        elif arguments.evidence:
            print(f"{candidate['row']['name']} ({candidate['executable']}): {'; '.join(candidate['evidence'][:3])}")


def check(chosen):
    """Unique identifier files (also ignoring case), and no definition matching another's installation."""
    seen = {}
    for candidate in chosen:
        key = candidate["identifier"].lower()
        if key in seen:
            sys.exit(f"identifier file {candidate['identifier']} of {candidate['row']['name']} "
                     f"also belongs to {seen[key]}")
        seen[key] = candidate["row"]["name"]
    for a in chosen:
        files = {a["executable"].lower(), a["identifier"].lower()}
        for b in chosen:
            if a is not b and b["identifier"].lower() in files and b["executable"].lower() in files:
                sys.exit(f"an installation of {a['row']['name']} would also match {b['row']['name']}")


if __name__ == "__main__":
    main()
