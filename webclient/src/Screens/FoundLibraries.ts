/// <reference path="../Controls/Button.ts" />
/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/Table.ts" />
/// <reference path="../RemoteCollection/Library.ts" />
namespace Marrowlume {
    // "Found on this PC": the stores' libraries that the directory list does not scan yet, each with Add, and Add
    // all; the store records that could not be read, in grey.
    export class FoundLibraries extends Container {
        // The directories to add to the list.
        readonly addRequested = new Event1<string[]>();

        constructor(list: LibraryList) {
            super();
            this.setMargin("30px 0 0 0");
            const heading = new Label("div");
            heading.setText("Found on this PC");
            heading.setFontSize("20px");
            heading.setMargin("0 0 8px 0");
            this.appendChild(heading);

            const unscanned = list.libraries.filter((library) => !library.scanned);
            if (list.libraries.length > 0 && unscanned.length === 0) {
                this.appendChild(note("Every store library found here is scanned."));
            } else if (list.libraries.length === 0 && list.notes.length === 0) {
                this.appendChild(note("No store library was found."));
            } else if (unscanned.length > 0) {
                const table = new Table();
                table.getElement().style.borderSpacing = "10px 4px";
                table.setMargin("0 0 0 -10px");
                for (const library of unscanned) {
                    table.appendChild(this.row(library));
                }
                this.appendChild(table);
                const addAll = new Button();
                addAll.setText("Add all");
                addAll.clicked.subscribe(() => this.addRequested.raise(unscanned.map((library) => library.directory)));
                this.appendChild(addAll);
            }
            for (const text of list.notes) {
                this.appendChild(note(text));
            }
        }

        private row(library: Library): TableRow {
            const row = new TableRow();
            const cells: Control[] = [];
            const store = new Label("span");
            store.setText(library.store);
            cells.push(store);
            const directory = new Label("span");
            directory.setText(library.directory);
            directory.getElement().style.overflowWrap = "anywhere";
            cells.push(directory);
            const games = new Label("span");
            games.setText(library.games === 1 ? "1 game" : library.games + " games");
            games.setColor(StatusLine.noteColor);
            cells.push(games);
            const add = new Button();
            add.setText("Add");
            add.setLabel("Add " + library.directory);
            add.clicked.subscribe(() => this.addRequested.raise([library.directory]));
            cells.push(add);
            for (const content of cells) {
                const cell = new TableCell();
                cell.appendChild(content);
                row.appendChild(cell);
            }
            return row;
        }
    }

    function note(text: string): Label {
        const label = new Label("div");
        label.setText(text);
        label.setColor(StatusLine.noteColor);
        label.setMargin("6px 0");
        label.setAttribute("role", "note");
        label.getElement().style.overflowWrap = "anywhere";
        return label;
    }
}
