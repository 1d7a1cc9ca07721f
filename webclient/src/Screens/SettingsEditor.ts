/// <reference path="../Controls/Button.ts" />
/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/List.ts" />
/// <reference path="../Controls/ListItem.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/TextBox.ts" />
namespace Marrowlume {
    // The scanned directories: each has a delete button; type one and press Enter or Add to add it.
    export class DirectoriesEditor extends Container {
        // The whole list after each change, as typed.
        readonly directoriesChanged = new Event1<string[]>();
        // Under the list: what became of the last change.
        readonly statusLine = new StatusLine();
        private readonly directories: string[] = [];
        private readonly list = new List();
        private readonly input = new TextBox();
        private readonly foldersOfGames: FolderOfGames[];

        constructor(directories: string[], foldersOfGames: FolderOfGames[] = []) {
            super();
            this.foldersOfGames = foldersOfGames;
            this.appendChild(this.list);
            this.appendChild(this.statusLine);
            const caption = new Label("div");
            caption.setText("Add a directory:");
            caption.setMargin("10px 0 5px 0");
            this.appendChild(caption);
            this.input.setLabel("Add a directory");
            this.input.setWidth("30em");
            const add = new Button();
            add.setText("Add");
            add.setMargin("0 0 0 10px");
            const adder = new Container();
            adder.appendChild(this.input);
            adder.appendChild(add);
            this.appendChild(adder);
            for (const directory of directories) {
                this.add(directory);
            }
            const submit = (): void => {
                const directory = this.input.getValue();
                if (directory === "") {
                    return;
                }
                this.add(directory);
                this.directoriesChanged.raise(this.directories.slice());
            };
            this.input.submitted.subscribe(submit);
            add.clicked.subscribe(submit);
        }

        private add(directory: string): void {
            this.directories.push(directory);
            const item = new ListItem();
            item.setMargin("4px 0");
            const label = new Label("span");
            label.setText(directory);
            label.getElement().style.overflowWrap = "anywhere";
            item.appendChild(label);
            const remove = new Button();
            remove.setText("Delete");
            remove.setLabel("Delete " + directory);
            remove.setMargin("0 0 0 10px");
            remove.clicked.subscribe(() => {
                if (!window.confirm("Delete " + directory + "?")) {
                    return;
                }
                const position = this.directories.indexOf(directory);
                if (position < 0) {
                    return;
                }
                this.directories.splice(position, 1);
                this.list.removeChildAtPosition(position);
                this.directoriesChanged.raise(this.directories.slice());
            });
            item.appendChild(remove);
            const folders = this.foldersOfGames.find((found) => found.directory === directory);
            if (folders !== undefined) {
                item.appendChild(this.eachFolderOffer(directory, folders));
            }
            this.list.appendChild(item);
        }

        // Beside a directory scanned as one game that holds several: the form that scans each, in one click.
        private eachFolderOffer(directory: string, folders: FolderOfGames): Control {
            const offer = new Container();
            offer.setMargin("2px 0 0 0");
            offer.setAttribute("role", "note");
            const count = Math.max(folders.gameFolders, folders.identified);
            const note = new Label("span");
            note.setText(
                "Scanned as one game, though it holds " +
                    (count === 1 ? "a game folder" : count + " game folders") +
                    (folders.identified > 0 ? " (" + folders.identified + " recognised)" : "") +
                    ". ",
            );
            note.setColor(StatusLine.noteColor);
            offer.appendChild(note);
            const use = new Button();
            use.setText("Scan each folder: " + folders.eachFolder);
            use.setLabel("Scan each folder of " + directory);
            use.setMargin("0 0 0 6px");
            use.clicked.subscribe(() => {
                const position = this.directories.indexOf(directory);
                if (position < 0) {
                    return;
                }
                const changed = this.directories.slice();
                changed[position] = folders.eachFolder;
                this.directoriesChanged.raise(changed);
            });
            offer.appendChild(use);
            return offer;
        }
    }

    export class SettingsEditor extends Container {
        readonly directoriesEditor: DirectoriesEditor;
        readonly statusLine: StatusLine;

        constructor(settings: Settings) {
            super();
            this.setMargin("0 20px");
            this.directoriesEditor = new DirectoriesEditor(settings.directories, settings.foldersOfGames ?? []);
            this.statusLine = this.directoriesEditor.statusLine;
            this.appendChild(this.directoriesEditor);
            // What the last scan had to leave out.
            for (const note of settings.notes ?? []) {
                const line = new Label("div");
                line.setText(note);
                line.setColor(StatusLine.noteColor);
                line.setAttribute("role", "note");
                line.setMargin("5px 0");
                line.getElement().style.overflowWrap = "anywhere";
                this.appendChild(line);
            }
        }
    }
}
