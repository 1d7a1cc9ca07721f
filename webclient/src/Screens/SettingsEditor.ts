/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/List.ts" />
/// <reference path="../Controls/ListItem.ts" />
/// <reference path="../Controls/TextBox.ts" />
namespace Marrowlume {
    // The scanned directories: click one to delete it, type one and press Enter to add it.
    export class DirectoriesEditor extends Container {
        // The whole list after each change, as typed.
        readonly directoriesChanged = new Event1<string[]>();
        private readonly directories: string[] = [];
        private readonly list = new List();
        private readonly input = new TextBox();

        constructor(directories: string[]) {
            super();
            this.appendChild(this.list);
            this.appendChild(this.input);
            for (const directory of directories) {
                this.add(directory);
            }
            this.input.submitted.subscribe(() => {
                const directory = this.input.getValue();
                if (directory === "") {
                    return;
                }
                this.add(directory);
                this.directoriesChanged.raise(this.directories.slice());
            });
        }

        private add(directory: string): void {
            this.directories.push(directory);
            const item = new ListItem();
            const label = new Label("span");
            label.setText(directory);
            item.appendChild(label);
            item.clicked.subscribe(() => {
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
            this.list.appendChild(item);
        }
    }

    export class SettingsEditor extends Container {
        readonly directoriesEditor: DirectoriesEditor;

        constructor(settings: Settings) {
            super();
            this.directoriesEditor = new DirectoriesEditor(settings.directories);
            this.appendChild(this.directoriesEditor);
        }
    }
}
