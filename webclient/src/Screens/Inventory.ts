/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Icon.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/Link.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/Table.ts" />
/// <reference path="../RemoteCollection/InstallationList.ts" />
/// <reference path="Format.ts" />
namespace Marrowlume {
    const identifiedColor = "#ffffff";
    const unidentifiedColor = "#808080";
    const conflictingColor = "#ff0000";
    const notAGameColor = "#606060";

    // Every scanned installation: the conflicting ones, then the unidentified, then the identified.
    export class Inventory extends Container {
        // The installation the user chose.
        readonly installationChosen = new Event1<InstallationSummary>();
        readonly statusLine = new StatusLine();

        constructor(gameList: InstallationList) {
            super();
            const unidentified: InstallationSummary[] = [];
            const conflicting: InstallationSummary[] = [];
            const identified: InstallationSummary[] = [];
            const notGames: InstallationSummary[] = [];
            for (const installation of gameList.installations) {
                if (installation.notAGame === true) {
                    notGames.push(installation);
                } else if (!installation.identified) {
                    unidentified.push(installation);
                } else if (installation.names.length > 1) {
                    conflicting.push(installation);
                } else {
                    identified.push(installation);
                }
            }

            this.statusLine.setTextAlignment("center");
            this.appendChild(this.statusLine);

            const summary = new Container();
            summary.setTextAlignment("center");
            summary.setMargin("5px auto 10px auto");
            summary.appendChild(span(groupNumber(gameList.count) + " games", "0 0 0 0"));
            summary.appendChild(span(" using " + groupNumber(mebibytes(gameList.size)) + " MiB", "0 30px 0 0"));
            summary.appendChild(span(identified.length + " identified", "0 10px 0 30px", identifiedColor));
            summary.appendChild(span(unidentified.length + " unidentified", "0 10px 0 10px", unidentifiedColor));
            summary.appendChild(span(conflicting.length + " conflicting", "0 10px 0 10px", conflictingColor));
            this.appendChild(summary);

            const table = new Table();
            table.setMargin("auto");
            // Room between the names and the sizes.
            table.getElement().style.borderSpacing = "10px 0";
            const groups: Array<[InstallationSummary[], string]> = [
                [conflicting, conflictingColor],
                [unidentified, unidentifiedColor],
                [identified, identifiedColor],
            ];
            for (const [group, color] of groups) {
                for (const installation of sortedByNames(group)) {
                    table.appendChild(this.row(installation, color));
                }
            }
            this.appendChild(table);
            // Last and apart: the folders among the games that hold none.
            if (notGames.length > 0) {
                const apart = new Table();
                apart.setMargin("20px auto 0 auto");
                apart.getElement().style.borderSpacing = "10px 0";
                apart.setAttribute("aria-label", "Not games");
                for (const installation of sortedByNames(notGames)) {
                    const row = this.row(installation, notAGameColor, "not a game");
                    apart.appendChild(row);
                }
                this.appendChild(apart);
            }
        }

        private row(installation: InstallationSummary, color: string, remark = ""): TableRow {
            const row = new TableRow();
            const choose = (): void => this.installationChosen.raise(installation);
            const names = installation.names.join("/");

            const icon = new Icon(installation.iconURL, 64, names);
            icon.setWidth("64px");
            icon.setHeight("64px");
            const box = new Container();
            box.setWidth("64px");
            box.setHeight("64px");
            box.show("inline-flex");
            box.setAlignItems("center");
            box.setJustifyContent("center");
            box.setMargin("2px");
            box.appendChild(icon);
            row.appendChild(linkCell(box, choose, false));

            const name = new Label("span");
            name.setText(names);
            name.setColor(color);
            const nameCell = linkCell(name, choose);
            if (remark !== "") {
                const note = new Label("span");
                note.setText(" \u2014 " + remark);
                note.setColor(StatusLine.noteColor);
                nameCell.appendChild(note);
            }
            if (installation.pictureUnavailable !== undefined && installation.pictureUnavailable !== "") {
                const note = new Label("div");
                note.setText("Picture unavailable: " + installation.pictureUnavailable);
                note.setColor(StatusLine.noteColor);
                note.getElement().style.fontSize = "smaller";
                note.getElement().style.overflowWrap = "anywhere";
                nameCell.appendChild(note);
            }
            row.appendChild(nameCell);

            const size = new Label("span");
            size.setText(groupNumber(mebibytes(installation.size)) + " MiB");
            const sizeCell = linkCell(size, choose, false);
            sizeCell.setTextAlignment("right");
            row.appendChild(sizeCell);
            return row;
        }
    }

    function span(text: string, margin: string, color?: string): Label {
        const label = new Label("span");
        label.setText(text);
        label.setMargin(margin);
        if (color !== undefined) {
            label.setColor(color);
        }
        return label;
    }

    // A table cell holding `content` inside a link that calls `choose`; one link of a row is in the tab order.
    export function linkCell(content: Control, choose: () => void, inTabOrder = true): TableCell {
        const link = new Link();
        if (!inTabOrder) {
            link.skipInTabOrder();
        }
        link.appendChild(content);
        link.clicked.subscribe(choose);
        const cell = new TableCell();
        cell.appendChild(link);
        return cell;
    }

    // By the names joined with "/", as people sort names.
    function sortedByNames(group: InstallationSummary[]): InstallationSummary[] {
        const key = (installation: InstallationSummary): string => installation.names.join("/");
        return group.slice().sort((a, b) => compareNames(key(a), key(b)));
    }

    // The browser's comparison of text for people, in the user's language, digits compared as numbers:
    // "Ōkami" under O, "kohi-break" before "Steamworks Shared", "Half-Life 2" before "Half-Life 10".
    const collator = new Intl.Collator(undefined, {numeric: true});

    export function compareNames(a: string, b: string): number {
        return collator.compare(a, b);
    }
}
