/// <reference path="Controls/Root.ts" />
/// <reference path="RemoteCollection/RemoteCollection.ts" />
/// <reference path="Screens/Menu.ts" />
/// <reference path="Screens/Frame.ts" />
/// <reference path="Screens/Inventory.ts" />
/// <reference path="Screens/Definitions.ts" />
/// <reference path="Screens/SettingsEditor.ts" />
/// <reference path="Screens/Editor.ts" />
/// <reference path="Screens/About.ts" />
namespace Marrowlume {
    // Drives the panel: every tab fetches afresh and each reply rebuilds the screen that shows it.
    export class Application {
        private readonly remote = new RemoteCollection();
        private readonly menu = new Menu();
        private readonly frame = new Frame(this.menu);
        private readonly root: Root;

        constructor(private readonly window: Window) {
            this.root = new Root(window);
            this.root.setContent(this.frame);
            this.menu.inventoryClicked.subscribe(() => this.showInventory());
            this.menu.definitionsClicked.subscribe(() => this.showDefinitions());
            this.menu.settingsClicked.subscribe(() => this.showSettings());
            this.menu.aboutClicked.subscribe(() => this.showAbout());
        }

        Run(): void {
            this.showInventory();
        }

        // Failures go to the console; the screen stays as it is.
        private readonly logError = (error: string): void => {
            console.log(error);
        };

        private showInventory(): void {
            this.remote.getInstallations((list) => {
                const inventory = new Inventory(list);
                inventory.installationChosen.subscribe((path) => this.showEditor(path));
                this.frame.setBody(inventory);
                this.menu.activateInventory();
            }, this.logError);
        }

        private showEditor(path: string): void {
            this.remote.getInstallationGame(
                { path: path },
                (installationGame) => {
                    const editor = new Editor(installationGame.game, installationGame.installation);
                    const validations = new TransactionSequence();
                    const searches = new TransactionSequence();
                    const validate = (save: boolean): void => {
                        this.remote.setInstallationGame(
                            editor.getUpdate(save),
                            (result) => {
                                if (result.saveStatus === "Complete") {
                                    this.showInventory();
                                    return;
                                }
                                editor.showValidation(result);
                                if (result.saveStatus !== "Incomplete") {
                                    console.log("failed to save");
                                }
                            },
                            this.logError,
                            validations,
                        );
                    };
                    const search = (query: string): void => {
                        this.remote.getImages(query, (urls) => editor.showImages(urls), this.logError, searches);
                    };
                    editor.edited.subscribe(() => validate(false));
                    editor.saveClicked.subscribe(() => validate(true));
                    editor.cancelClicked.subscribe(() => this.showInventory());
                    editor.searchRequested.subscribe(search);
                    this.frame.setBody(editor);
                    editor.focus();
                    validate(false);
                    search(editor.getQuery());
                },
                this.logError,
            );
        }

        private showDefinitions(): void {
            this.remote.getGames((games) => {
                this.setDefinitions(games);
                this.menu.activateDefinitions();
            }, this.logError);
        }

        private setDefinitions(games: Game[]): void {
            const definitions = new Definitions(games);
            definitions.gameChosen.subscribe((game) => {
                if (this.window.confirm("Delete " + game.name + "?")) {
                    this.remote.deleteGame(game.identifierFile, (remaining) => this.setDefinitions(remaining), this.logError);
                }
            });
            this.frame.setBody(definitions);
        }

        private showSettings(): void {
            this.remote.getSettings((settings) => {
                this.setSettings(settings);
                this.menu.activateSettings();
            }, this.logError);
        }

        private setSettings(settings: Settings): void {
            const editor = new SettingsEditor(settings);
            editor.directoriesEditor.directoriesChanged.subscribe((directories) => {
                this.remote.setDirectories(directories, (stored) => this.setSettings(stored), this.logError);
            });
            this.frame.setBody(editor);
        }

        private showAbout(): void {
            this.remote.getVersion((version) => {
                this.frame.setBody(new About(version));
                this.menu.activateAbout();
            }, this.logError);
        }
    }
}
