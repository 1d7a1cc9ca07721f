/// <reference path="../Pictures.ts" />
/// <reference path="../Controls/AutoCompleteTextBox.ts" />
/// <reference path="../Controls/Button.ts" />
/// <reference path="../Controls/ButtonRow.ts" />
/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/ImageRegion.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/Link.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/Table.ts" />
/// <reference path="../Controls/TextBox.ts" />
/// <reference path="../RemoteCollection/InstallationGameUpdate.ts" />
/// <reference path="../RemoteCollection/Suggestion.ts" />
namespace Marrowlume {
    // One found game on the review screen: whether to define it, its icon, name and files, and what became of it.
    export class ReviewRow {
        static readonly previewSize = 64;
        readonly row = new TableRow();
        // The check box or a field changed.
        readonly changed = new Event0();
        // The row's game is to be defined in the editor.
        readonly editorRequested = new Event0();
        private readonly check = document.createElement("input");
        private readonly preview = new ImageRegion(ReviewRow.previewSize);
        private readonly nameField = new TextBox();
        private readonly executableField: AutoCompleteTextBox;
        private readonly identifierField = new TextBox();
        private readonly status = new Label("div");
        private picture = "";
        private region = new Region(0, 0, 0);
        private saved = false;
        private settle: () => void = () => {};
        // Resolved once the row has its picture or none is to be had.
        readonly pictureSettled: Promise<void>;

        constructor(readonly suggestion: Suggestion) {
            this.pictureSettled = new Promise((resolve) => (this.settle = resolve));
            const folder = this.folder();
            this.check.type = "checkbox";
            this.check.setAttribute("aria-label", "Define " + folder);
            this.check.title = suggestion.path;
            this.check.checked = this.complete();
            this.check.addEventListener("change", () => this.changed.raise());
            this.executableField = new AutoCompleteTextBox(suggestion.executableFiles);
            this.nameField.setValue(suggestion.name);
            this.executableField.setValue(suggestion.executableFile);
            this.identifierField.setValue(suggestion.identifierFile);
            this.nameField.setLabel("Name of " + folder);
            this.executableField.setLabel("Executable file of " + folder);
            this.identifierField.setLabel("Identifier file of " + folder);
            for (const field of [this.nameField, this.identifierField]) {
                field.setWidth("100%");
                field.valueChanged.subscribe(() => this.changed.raise());
            }
            this.executableField.show("block");
            this.executableField.valueChanged.subscribe(() => this.changed.raise());
            this.preview.setLabel("Icon of " + folder);
            this.status.setMargin("2px 0 0 0");
            this.status.getElement().style.fontSize = "14px";
            this.showNote("Suggested from " + suggestion.source);

            const checkCell = new TableCell();
            checkCell.getElement().appendChild(this.check);
            this.row.appendChild(checkCell);
            const iconCell = new TableCell();
            iconCell.appendChild(this.preview);
            this.row.appendChild(iconCell);
            const nameCell = new TableCell();
            nameCell.appendChild(this.nameField);
            nameCell.appendChild(this.status);
            this.row.appendChild(nameCell);
            const executableCell = new TableCell();
            executableCell.appendChild(this.executableField);
            this.row.appendChild(executableCell);
            const identifierCell = new TableCell();
            identifierCell.appendChild(this.identifierField);
            this.row.appendChild(identifierCell);
            for (const cell of [nameCell, executableCell, identifierCell]) {
                cell.setVerticalAlignment("top");
                cell.getElement().style.paddingTop = "20px";
            }
        }

        isChecked(): boolean {
            return this.check.checked && !this.saved;
        }

        hasPicture(): boolean {
            return this.picture !== "";
        }

        getName(): string {
            return this.nameField.getValue();
        }

        // Shows a picture that has loaded: whole when it is far from square, else its largest centred square.
        usePicture(loaded: LoadedPicture): void {
            this.picture = loaded.url;
            this.region = defaultRegion(loaded.width, loaded.height);
            this.preview.setURL(loaded.url);
            this.preview.setRegion(this.region);
            this.showNote("Suggested from " + this.suggestion.source);
            this.settle();
        }

        lookingForPicture(): void {
            this.showNote("Looking for a picture\u2026");
        }

        // Without a picture the game cannot be defined here; the editor, a click away, can look further.
        noPicture(): void {
            this.check.checked = false;
            this.status.setText("No picture was found: ");
            this.status.setColor(StatusLine.noteColor);
            const open = new Link();
            const words = new Label("span");
            words.setText("define it in the editor");
            open.appendChild(words);
            open.setColor("#8ab4f8");
            open.setTextDecoration("underline");
            open.setLabel("Define " + this.folder() + " in the editor");
            open.clicked.subscribe(() => this.editorRequested.raise());
            this.status.getElement().appendChild(open.getElement());
            this.preview.getElement().style.cursor = "pointer";
            this.preview.getElement().addEventListener("click", () => this.editorRequested.raise());
            this.changed.raise();
            this.settle();
        }

        private folder(): string {
            return this.suggestion.path.split("/").filter((part) => part !== "").pop() ?? this.suggestion.path;
        }

        getUpdate(): InstallationGameUpdate {
            return {
                save: true,
                installation: { path: this.suggestion.path },
                game: {
                    builtin: false,
                    name: this.nameField.getValue(),
                    executableFile: this.executableField.getValue(),
                    identifierFile: this.identifierField.getValue(),
                    iconURL: this.picture,
                    iconRegion: this.region,
                },
            };
        }

        showSaving(): void {
            this.showNote("Saving\u2026");
        }

        showSaved(): void {
            this.saved = true;
            this.check.checked = true;
            this.check.disabled = true;
            this.status.setText("\u2713 Saved");
            this.status.setColor("#00ff00");
        }

        showError(text: string): void {
            this.status.setText("\u2715 " + text);
            this.status.setColor(StatusLine.errorColor);
            this.status.setAttribute("role", "alert");
        }

        private complete(): boolean {
            return this.suggestion.name !== "" && this.suggestion.executableFile !== "" && this.suggestion.identifierFile !== "";
        }

        private showNote(text: string): void {
            this.status.setText(text);
            this.status.setColor(StatusLine.noteColor);
        }
    }

    // Every found game that is not defined yet, to define all at once: checked rows are saved one after another.
    export class Review extends Container {
        readonly saveClicked = new Event0();
        readonly cancelClicked = new Event0();
        // A row's game to define in the editor.
        readonly editorRequested = new Event1<Suggestion>();
        readonly statusLine = new StatusLine();
        readonly rows: ReviewRow[];
        private readonly saveButton = new Button();
        private saving = false;

        constructor(suggestions: Suggestion[]) {
            super();
            this.setMargin("0 20px");
            const heading = new Label("div");
            heading.setText("Games found that are not defined yet");
            heading.setFontSize("20px");
            this.appendChild(heading);
            const explanation = new Label("div");
            explanation.setText(
                "Each checked game is defined as shown: its name, its executable, the file that identifies it and the icon." +
                    " The pictures are looked up a few games at a time.",
            );
            explanation.setColor(StatusLine.noteColor);
            explanation.setMargin("4px 0 10px 0");
            this.appendChild(explanation);

            const table = new Table();
            table.setWidth("100%");
            table.getElement().style.borderSpacing = "8px 6px";
            table.setHeader(["Define", "Icon", "Name", "Executable File", "Identifier File"]);
            // Fixed columns: the long file fields share what the check box and the icon leave.
            table.getElement().style.tableLayout = "fixed";
            const widths = ["4em", ReviewRow.previewSize + 4 + "px", "30%", "35%", "35%"];
            table.getElement().querySelectorAll("th").forEach((cell, index) => (cell.style.width = widths[index] ?? ""));
            this.rows = suggestions.map((suggestion) => new ReviewRow(suggestion));
            for (const row of this.rows) {
                row.changed.subscribe(() => this.updateSave());
                row.editorRequested.subscribe(() => this.editorRequested.raise(row.suggestion));
                table.appendChild(row.row);
            }
            this.appendChild(table);
            this.appendChild(this.statusLine);

            this.appendChild(cancelAndSave(this.cancelClicked, this.saveButton, this.saveClicked));
            this.updateSave();
        }

        checkedRows(): ReviewRow[] {
            return this.rows.filter((row) => row.isChecked());
        }

        setSaving(saving: boolean): void {
            this.saving = saving;
            this.updateSave();
        }

        showProgress(index: number, count: number): void {
            this.statusLine.showNote("Saving " + index + " of " + count);
        }

        private updateSave(): void {
            const count = this.checkedRows().length;
            this.saveButton.setText(count === 1 ? "Save 1 game" : "Save " + count + " games");
            this.saveButton.setEnabled(count > 0 && !this.saving);
        }
    }
}
