/// <reference path="../IdleTimer.ts" />
/// <reference path="../Controls/AutoCompleteTextBox.ts" />
/// <reference path="../Controls/Button.ts" />
/// <reference path="../Controls/ButtonRow.ts" />
/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Icon.ts" />
/// <reference path="../Controls/ImageRegionEditor.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="../Controls/TextBox.ts" />
/// <reference path="../RemoteCollection/InstallationGameUpdate.ts" />
/// <reference path="../RemoteCollection/Installation.ts" />
/// <reference path="../RemoteCollection/ValidationResult.ts" />
/// <reference path="Status.ts" />
namespace Marrowlume {
    // Defines or redefines the game of one installation, with a picture search and the crop editor for its icon.
    export class Editor extends Container {
        static readonly searchDelay = 1000;
        static readonly previewSize = 256;

        // Any edit of the name, a file or the picture address.
        readonly edited = new Event0();
        readonly saveClicked = new Event0();
        readonly cancelClicked = new Event0();
        // The user asks for the unavailable picture again.
        readonly retryClicked = new Event0();
        // The query, once the user has stopped typing it.
        readonly searchRequested = new Event1<string>();

        private readonly nameField = new TextBox();
        private readonly executableField: AutoCompleteTextBox;
        private readonly identifierField: AutoCompleteTextBox;
        private readonly iconField = new TextBox();
        private readonly regionEditor = new ImageRegionEditor(Editor.previewSize);
        private readonly queryField = new TextBox();
        private readonly results = new Container();
        private readonly nameStatus = new Label("span");
        private readonly executableStatus = new Label("span");
        private readonly identifierStatus = new Label("span");
        private readonly iconStatus = new Label("span");
        private readonly outcome = new Label("div");
        private readonly searchTimer: IdleTimer;
        // Above the buttons: what became of a save or a check.
        readonly statusLine = new StatusLine();
        private readonly searchStatus = new StatusLine();
        private readonly saveButton = new Button();
        private readonly saveHint = new Label("span");
        private readonly pictureNote = new StatusLine();
        private readonly retryButton = new Button();
        private saving = false;
        // The status label of the field edited last, where a failed check is shown.
        private editedStatus: Label | null = null;

        // `names`: the definitions that the installation matches, as the installation list gave them.
        // `suggestedFrom`: where the game's fields were suggested from ("Steam app 629730", "file names"), or "".
        // `pictureUnavailable`: why the game's picture could not be had, if so.
        // `pictureChoices`: the suggestion's picture addresses, best first: one that does not load gives way to the
        // next.
        constructor(
            private readonly game: Game,
            private readonly installation: Installation,
            names: string[] = [],
            suggestedFrom = "",
            pictureUnavailable = "",
            pictureChoices: string[] = [],
        ) {
            super();
            this.setMargin("0 20px");
            if (suggestedFrom !== "") {
                const suggested = new Label("div");
                suggested.setColor(StatusLine.noteColor);
                suggested.setMargin("10px 0");
                suggested.setAttribute("role", "note");
                suggested.setText("Suggested from " + suggestedFrom + ": every field can still be changed.");
                this.appendChild(suggested);
            }
            if (names.length > 1) {
                const conflict = new Label("div");
                conflict.setColor(StatusLine.errorColor);
                conflict.setMargin("10px 0");
                conflict.setAttribute("role", "note");
                conflict.setText(
                    "This installation matches several definitions: " +
                        names.join(", ") +
                        ". The launcher cannot tell which game it is and refuses to save here;" +
                        " delete all but one of them under My Game Definitions first.",
                );
                this.appendChild(conflict);
            }
            this.executableField = new AutoCompleteTextBox(installation.files);
            this.identifierField = new AutoCompleteTextBox(installation.files);
            this.searchTimer = new IdleTimer(Editor.searchDelay, () => this.searchRequested.raise(this.getQuery()));

            this.nameField.setWidth("100%");
            this.appendChild(section("Name:", this.nameStatus, [this.nameField]));
            this.executableField.autofocus();
            this.appendChild(section("Executable File:", this.executableStatus, [this.executableField]));
            this.appendChild(section("Identifier File:", this.identifierStatus, [this.identifierField]));
            this.iconField.setWidth("100%");
            const iconControls: Control[] = [this.iconField, this.regionEditor];
            // A saved picture that could not be had: why, and a button to ask for it again.
            if (pictureUnavailable !== "") {
                const picture = new Container();
                picture.appendChild(this.pictureNote);
                this.retryButton.setText("Retry");
                this.retryButton.setLabel("Download the picture again");
                this.retryButton.clicked.subscribe(() => this.retryClicked.raise());
                picture.appendChild(this.retryButton);
                this.showPictureUnavailable(pictureUnavailable);
                iconControls.unshift(picture);
            }
            this.appendChild(section("Icon:", this.iconStatus, iconControls));
            this.nameField.setLabel("Name");
            this.executableField.setLabel("Executable File");
            this.identifierField.setLabel("Identifier File");
            this.iconField.setLabel("Icon picture address");

            const search = new Container();
            search.setMargin("10px 0");
            const searchCaption = new Label("div");
            searchCaption.setText("Picture search:");
            search.appendChild(searchCaption);
            this.queryField.setWidth("100%");
            this.queryField.setLabel("Picture search");
            search.appendChild(this.queryField);
            search.appendChild(this.searchStatus);
            search.appendChild(this.results);
            this.appendChild(search);

            this.outcome.setMargin("10px 0");
            this.appendChild(this.outcome);
            this.appendChild(this.statusLine);
            this.saveButton.setText("Save");
            const buttons = cancelAndSave(this.cancelClicked, this.saveButton, this.saveClicked);
            this.saveHint.setMargin("0 0 0 10px");
            this.saveHint.setColor(StatusLine.noteColor);
            buttons.appendChild(this.saveHint);
            this.appendChild(buttons);

            // Initial values, before the handlers, so that setting them sends nothing.
            this.nameField.setValue(game.name);
            const filesKnown = game.executableFile !== "" && (game.identifierFile !== "" || suggestedFrom !== "");
            this.executableField.setValue(filesKnown ? game.executableFile : ".exe");
            this.identifierField.setValue(game.identifierFile);
            this.iconField.setValue(game.iconURL);
            // The store's pictures far from square start whole, as on the review screen; others as their centre.
            this.regionEditor.setWholeByDefault(pictureChoices.includes(game.iconURL));
            this.regionEditor.setURL(game.iconURL);
            // Set after the address, so that a saved region survives the loading of its picture.
            this.regionEditor.setRegion(game.iconRegion);
            this.queryField.setValue(game.name + " box art");

            this.updateSave();
            this.regionEditor.changed.subscribe(() => this.updateSave());

            const edited = (status: Label) => (): void => {
                this.editedStatus = status;
                this.edited.raise();
            };
            this.nameField.valueChanged.subscribe(edited(this.nameStatus));
            this.executableField.valueChanged.subscribe(edited(this.executableStatus));
            this.identifierField.valueChanged.subscribe(edited(this.identifierStatus));
            const iconEdited = edited(this.iconStatus);
            this.iconField.valueChanged.subscribe(() => {
                this.regionEditor.setWholeByDefault(pictureChoices.includes(this.iconField.getValue()));
                this.regionEditor.setURL(this.iconField.getValue());
                iconEdited();
            });
            this.queryField.valueChanged.subscribe(this.searchTimer.input);
            this.regionEditor.changed.subscribe(() => {
                const next = pictureChoices[pictureChoices.indexOf(this.iconField.getValue()) + 1];
                if (this.regionEditor.hasFailed() && pictureChoices.includes(this.iconField.getValue()) && next !== undefined) {
                    this.iconField.setValue(next);
                }
            });
        }

        getInstallation(): Installation {
            return this.installation;
        }

        getGame(): Game {
            return this.game;
        }

        getQuery(): string {
            return this.queryField.getValue();
        }

        // The edit as it stands, with the crop editor's current region.
        getUpdate(save: boolean): InstallationGameUpdate {
            return {
                save: save,
                installation: { path: this.installation.path },
                game: {
                    builtin: false,
                    name: this.nameField.getValue(),
                    executableFile: this.executableField.getValue(),
                    identifierFile: this.identifierField.getValue(),
                    iconURL: this.iconField.getValue(),
                    iconRegion: this.regionEditor.getRegion(),
                },
            };
        }

        showValidation(result: ValidationResult): void {
            showStatus(this.nameStatus, result.nameStatus, result.nameProblem, "name");
            showStatus(this.executableStatus, result.executableStatus, result.executableProblem, "file");
            showStatus(this.identifierStatus, result.identifierStatus, result.identifierProblem, "file");
            if (result.identifierConflictFound) {
                this.identifierStatus.setText(
                    statusText(parseStatus(result.identifierStatus)) + " - " + result.identifierConflict,
                );
            }
            showStatus(this.iconStatus, result.iconStatus);
            // A definition that uses the identifier file, the installation's own or another, is replaced.
            if (result.identifierConflict === "") {
                this.outcome.setText("A new game will be created.");
            } else {
                this.outcome.setText(result.identifierConflict + " will be replaced.");
            }
        }

        // A check that failed: the field edited last says why; without one, the status line does.
        showValidationFailure(error: string): void {
            const status = this.editedStatus;
            if (status === null) {
                this.statusLine.showError("The game could not be checked: " + error);
                return;
            }
            status.setText("\u2715 Not checked: " + error);
            status.setColor(statusColor(Status.Incomplete));
        }

        // While a save is in flight Save is disabled, so it is not sent twice.
        setSaving(saving: boolean): void {
            this.saving = saving;
            this.updateSave();
        }

        // Why the saved picture could not be had, with Retry; nothing when it can be had.
        showPictureUnavailable(why: string): void {
            if (why === "") {
                this.pictureNote.clear();
                this.retryButton.show("none");
                return;
            }
            this.pictureNote.showError("Picture unavailable: " + why);
            this.retryButton.show("inline-block");
            this.retryButton.setEnabled(true);
        }

        // A retry under way, then what came of it.
        showRetrying(): void {
            this.retryButton.setEnabled(false);
            this.pictureNote.showNote("Downloading the picture again\u2026");
        }

        showRetried(why: string): void {
            if (why === "") {
                this.retryButton.show("none");
                this.pictureNote.showNote("The picture was downloaded; its icon is made.");
                return;
            }
            this.showPictureUnavailable(why);
        }

        showSearchFailure(error: string): void {
            this.searchStatus.showError("Picture search failed: " + error);
        }

        // An empty result says so; any other clears the search's status.
        showSearchOutcome(query: string, count: number): void {
            if (count === 0) {
                this.searchStatus.showNote("No pictures found for " + query + ".");
            } else {
                this.searchStatus.clear();
            }
        }

        // A new result list replaces the old one; clicking a picture makes it the icon's picture. A result whose
        // picture fails to load leaves the list; none is chosen without the user.
        showImages(urls: string[], query: string): void {
            const results = new Container();
            let remaining = urls.length;
            for (const [index, url] of urls.entries()) {
                const icon = new Icon(url, Editor.previewSize, "Picture " + (index + 1) + " found");
                icon.makeChoosable("Use picture " + (index + 1) + " as the icon");
                icon.clicked.subscribe(() => this.iconField.setValue(url));
                const box = new Container();
                box.setWidth(Editor.previewSize + "px");
                box.setHeight(Editor.previewSize + "px");
                box.show("inline-flex");
                box.setAlignItems("center");
                box.setJustifyContent("center");
                box.setMargin("8px");
                // Boxes line up by their tops, not by the pictures' baselines.
                box.setVerticalAlignment("top");
                box.appendChild(icon);
                icon.failed.subscribe(() => {
                    box.getElement().remove();
                    if (--remaining === 0) this.showSearchOutcome(query, 0);
                });
                results.appendChild(box);
            }
            this.results.removeFirstChild();
            this.results.appendChild(results);
        }

        // Save needs a loaded picture with a region inside it, and no save in flight.
        private updateSave(): void {
            const ready = this.regionEditor.isRegionValid();
            this.saveButton.setEnabled(ready && !this.saving);
            let hint = "";
            if (this.saving) {
                hint = "Saving\u2026";
            } else if (this.iconField.getValue() === "") {
                hint = "Choose a picture for the icon to save.";
            } else if (this.regionEditor.hasFailed()) {
                hint = "The icon picture could not be loaded; choose another to save.";
            } else if (!this.regionEditor.hasPicture()) {
                hint = "Waiting for the icon picture to load.";
            } else if (!ready) {
                hint = "The icon region lies outside the picture.";
            }
            this.saveHint.setText(hint);
        }

        // The executable field takes the focus once the editor is on the page.
        focus(): void {
            this.executableField.focus();
        }
    }

    function section(caption: string, status: Label, fields: Control[]): Container {
        const container = new Container();
        container.setMargin("10px 0");
        const title = new Label("span");
        title.setText(caption);
        status.setMargin("0 0 0 10px");
        const heading = new Container();
        heading.appendChild(title);
        heading.appendChild(status);
        container.appendChild(heading);
        for (const field of fields) {
            container.appendChild(field);
        }
        return container;
    }

    function statusText(status: Status): string {
        switch (status) {
            case Status.Incomplete:
                return "\u2715 Incomplete";
            case Status.Complete:
                return "\u2713 Complete";
            case Status.Unknown:
                return "? Unknown";
        }
    }

    function statusColor(status: Status): string {
        switch (status) {
            case Status.Incomplete:
                return "#ff0000";
            case Status.Complete:
                return "#00ff00";
            case Status.Unknown:
                return "#808080";
        }
    }

    // A field's status; one the service refuses for a reason of its own says why ("This name is too long ...").
    function showStatus(label: Label, text: string, problem: string | undefined = undefined, noun = ""): void {
        const status = parseStatus(text);
        if (problem !== undefined && problem !== "") {
            label.setText("\u2715 This " + noun + " " + problem);
            label.setColor(statusColor(Status.Incomplete));
            return;
        }
        label.setText(statusText(status));
        label.setColor(statusColor(status));
    }
}
