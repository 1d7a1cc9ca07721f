/// <reference path="Controls/Root.ts" />
/// <reference path="Controls/StatusLine.ts" />
/// <reference path="RemoteCollection/RemoteCollection.ts" />
/// <reference path="Screens/Menu.ts" />
/// <reference path="Screens/Frame.ts" />
/// <reference path="Screens/Inventory.ts" />
/// <reference path="Screens/Definitions.ts" />
/// <reference path="Screens/SettingsEditor.ts" />
/// <reference path="Screens/Editor.ts" />
/// <reference path="Screens/About.ts" />
/// <reference path="Screens/FoundLibraries.ts" />
/// <reference path="Screens/Review.ts" />
/// <reference path="Screens/ReviewNotice.ts" />
namespace Marrowlume {
    // A screen with its own status line.
    type Screen = Control & { readonly statusLine: StatusLine };

    // Drives the panel: every tab fetches afresh and each reply rebuilds the screen that shows it.
    export class Application {
        private readonly remote = new RemoteCollection();
        private readonly menu = new Menu();
        private readonly frame = new Frame(this.menu);
        private readonly root: Root;
        private screen: Screen | null = null;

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

        private show(screen: Screen): void {
            this.screen = screen;
            this.frame.setBody(screen);
        }

        // A reply arrived, so the service is running.
        private answered<T>(handler: (reply: T) => void): (reply: T) => void {
            return (reply) => {
                this.frame.clearBanner();
                handler(reply);
            };
        }

        // Failures go to the console and to the status line of the screen where the user acted, which stays as
        // it is; a service that does not answer shows one banner instead. `otherwise` handles the rest itself.
        private failed(what: string, otherwise?: (error: string) => void): ErrorHandler {
            const statusLine = this.screen?.statusLine ?? null;
            return (error) => {
                console.log(error);
                if (error === requestFailed) {
                    this.frame.showBanner("The launcher is not running (no answer from " + this.window.location.host + ").");
                    return;
                }
                this.frame.clearBanner();
                if (otherwise !== undefined) {
                    otherwise(error);
                } else if (statusLine !== null) {
                    statusLine.showError(what + ": " + error);
                }
            };
        }

        private showInventory(): void {
            this.remote.getInstallations(
                this.answered((list) => {
                    const inventory = new Inventory(list);
                    inventory.installationChosen.subscribe((installation) =>
                        this.showEditor(
                            installation.path,
                            installation.names,
                            installation.identified,
                            installation.pictureUnavailable ?? "",
                        ),
                    );
                    this.show(inventory);
                    this.menu.activateInventory();
                    this.offerReview(inventory);
                }),
                this.failed("The installed games could not be listed"),
            );
        }

        // An unidentified installation's editor starts from its suggestion, where there is one.
        private showEditor(path: string, names: string[], identified = true, pictureUnavailable = ""): void {
            if (identified) {
                this.openEditor(path, names, null, pictureUnavailable);
                return;
            }
            this.remote.getSuggestions(
                (suggestions) => this.openEditor(path, names, suggestions.find((s) => s.path === path) ?? null),
                (error) => {
                    console.log(error);
                    this.openEditor(path, names, null);
                },
            );
        }

        private openEditor(path: string, names: string[], suggestion: Suggestion | null, pictureUnavailable = ""): void {
            this.remote.getInstallationGame(
                { path: path },
                this.answered((installationGame) => {
                    const editor =
                        suggestion === null
                            ? new Editor(installationGame.game, installationGame.installation, names, "", pictureUnavailable)
                            : new Editor(
                                  suggestedGame(installationGame.game, suggestion),
                                  rankedFirst(installationGame.installation, suggestion.executableFiles),
                                  names,
                                  suggestion.source,
                                  "",
                                  storePictures(suggestion),
                              );
                    const validations = new TransactionSequence();
                    const searches = new TransactionSequence();
                    const validate = (save: boolean): void => {
                        if (save) {
                            editor.setSaving(true);
                        }
                        // Whichever reply the sequence delivers ends the save in flight.
                        const failed = this.failed("", (error) => {
                            if (save) {
                                editor.statusLine.showError("The game could not be saved: " + error);
                            } else {
                                editor.showValidationFailure(error);
                            }
                        });
                        this.remote.setInstallationGame(
                            editor.getUpdate(save),
                            this.answered((result) => {
                                editor.setSaving(false);
                                if (result.saveStatus === "Complete") {
                                    this.showInventory();
                                    return;
                                }
                                editor.showValidation(result);
                                editor.statusLine.clear();
                                if (result.saveStatus !== "Incomplete") {
                                    console.log("failed to save");
                                    editor.statusLine.showError(saveFailure(result));
                                }
                            }),
                            (error) => {
                                editor.setSaving(false);
                                failed(error);
                            },
                            validations,
                        );
                    };
                    const search = (query: string): void => {
                        this.remote.getImages(
                            query,
                            this.answered((urls) => {
                                editor.showImages(urls, query);
                                editor.showSearchOutcome(query, urls.length);
                            }),
                            this.failed("", (error) => editor.showSearchFailure(error)),
                            searches,
                        );
                    };
                    editor.edited.subscribe(() => validate(false));
                    editor.saveClicked.subscribe(() => validate(true));
                    editor.cancelClicked.subscribe(() => this.showInventory());
                    editor.retryClicked.subscribe(() => {
                        editor.showRetrying();
                        this.remote.retryPicture(
                            { path: path },
                            this.answered((retry) => editor.showRetried(retry.pictureUnavailable)),
                            this.failed("", (error) => editor.showRetried(error)),
                        );
                    });
                    editor.searchRequested.subscribe(search);
                    this.show(editor);
                    editor.focus();
                    validate(false);
                    search(editor.getQuery());
                }),
                this.failed("The installation " + names.join("/") + " could not be opened"),
            );
        }

        private showDefinitions(): void {
            this.remote.getGames(
                this.answered((games) => {
                    this.setDefinitions(games);
                    this.menu.activateDefinitions();
                }),
                this.failed("Your game definitions could not be listed"),
            );
        }

        private setDefinitions(games: Game[]): void {
            const definitions = new Definitions(games);
            definitions.gameChosen.subscribe((game) => {
                if (this.window.confirm("Delete " + game.name + "?")) {
                    this.remote.deleteGame(
                        game.identifierFile,
                        this.answered((remaining) => this.setDefinitions(remaining)),
                        this.failed(game.name + " could not be deleted"),
                    );
                }
            });
            this.show(definitions);
        }

        private showSettings(): void {
            this.remote.getSettings(
                this.answered((settings) => {
                    this.setSettings(settings);
                    this.menu.activateSettings();
                }),
                this.failed("The settings could not be read"),
            );
        }

        // A refused list leaves the saved one on the screen, with the service's reason under it.
        private setSettings(settings: Settings, refusal = ""): void {
            const editor = new SettingsEditor(settings);
            if (refusal !== "") {
                editor.statusLine.showError(refusal);
            }
            const change = (directories: string[]): void => {
                this.remote.setDirectories(
                    directories,
                    this.answered((stored) => this.setSettings(stored)),
                    this.failed("", (error) => {
                        const refusal = "The directories could not be changed: " + error;
                        this.remote.getSettings(
                            this.answered((saved) => this.setSettings(saved, refusal)),
                            this.failed("", (readError) =>
                                editor.statusLine.showError(refusal + " The saved list could not be read: " + readError),
                            ),
                        );
                    }),
                );
            };
            editor.directoriesEditor.directoriesChanged.subscribe(change);
            this.show(editor);
            // The stores' libraries come later: reading their records does not hold up the list.
            this.remote.getLibraries(
                (list) => {
                    if (this.screen !== editor) {
                        return;
                    }
                    const found = new FoundLibraries(list);
                    found.addRequested.subscribe((added) => change(settings.directories.concat(added)));
                    editor.appendChild(found);
                },
                (error) => console.log(error),
            );
        }

        // Above the installed games, once the suggestions are in: how many found games can be defined at once.
        private offerReview(inventory: Inventory): void {
            this.remote.getSuggestions(
                (suggestions) => {
                    if (this.screen !== inventory || suggestions.length === 0) {
                        return;
                    }
                    const notice = new ReviewNotice(suggestions.length);
                    notice.reviewClicked.subscribe(() => this.showReview());
                    inventory.prependChild(notice);
                },
                (error) => console.log(error),
            );
        }

        private showReview(): void {
            this.remote.getSuggestions(
                this.answered((suggestions) => {
                    const review = new Review(suggestions);
                    review.cancelClicked.subscribe(() => this.showInventory());
                    review.saveClicked.subscribe(() => void this.saveReview(review));
                    review.editorRequested.subscribe((suggestion) =>
                        this.openEditor(suggestion.path, [suggestion.name], suggestion),
                    );
                    this.show(review);
                    this.findPictures(review);
                }),
                this.failed("The games found could not be listed"),
            );
        }

        // Each row's picture: the first of the store's that loads (its copies on this PC first), else the first
        // search result that loads; a few rows at a time, while the review is shown.
        private findPictures(review: Review): void {
            const searches = new TaskQueue(3);
            for (const row of review.rows) {
                searches.add(async () => {
                    if (this.screen !== review) {
                        return;
                    }
                    const stored = await firstLoading(storePictures(row.suggestion));
                    if (stored !== null) {
                        row.usePicture(stored);
                        return;
                    }
                    row.lookingForPicture();
                    const urls = await new Promise<string[]>((resolve) =>
                        this.remote.getImages(
                            row.getName() + " box art",
                            (found) => resolve(Array.isArray(found) ? found : []),
                            () => resolve([]),
                            new TransactionSequence(),
                        ),
                    );
                    const found = await firstLoading(urls);
                    if (found !== null) {
                        row.usePicture(found);
                    } else {
                        row.noPicture();
                    }
                });
            }
        }

        // The checked rows, one after another, through the editor's save; a row that fails says why.
        private async saveReview(review: Review): Promise<void> {
            const rows = review.checkedRows();
            review.setSaving(true);
            review.statusLine.clear();
            let saved = 0;
            for (const [index, row] of rows.entries()) {
                review.showProgress(index + 1, rows.length);
                await row.pictureSettled;
                if (!row.isChecked() || !row.hasPicture()) {
                    continue;
                }
                row.showSaving();
                const failure = await this.saveRow(row);
                if (failure === "") {
                    row.showSaved();
                    saved++;
                } else {
                    row.showError(failure);
                }
            }
            review.setSaving(false);
            if (saved === rows.length) {
                this.showInventory();
                return;
            }
            review.statusLine.showError(
                "Saved " + saved + " of " + rows.length + " games; each of the others says why.",
            );
        }

        // "" once saved, else why not.
        private saveRow(row: ReviewRow): Promise<string> {
            return new Promise((resolve) =>
                this.remote.setInstallationGame(
                    row.getUpdate(),
                    this.answered((result) => resolve(result.saveStatus === "Complete" ? "" : saveFailure(result))),
                    (error) => {
                        console.log(error);
                        if (error === requestFailed) {
                            this.frame.showBanner("The launcher is not running (no answer from " + this.window.location.host + ").");
                        }
                        resolve(error === requestFailed ? "The launcher did not answer." : "The game could not be saved: " + error);
                    },
                    new TransactionSequence(),
                ),
            );
        }

        private showAbout(): void {
            this.remote.getVersion(
                this.answered((version) => {
                    this.show(new About(version));
                    this.menu.activateAbout();
                }),
                this.failed("The version could not be read"),
            );
        }
    }

    // Why a save failed: the fields that are not complete, else the service's reason.
    function saveFailure(result: ValidationResult): string {
        const problems: string[] = [];
        for (const [field, problem] of [
            ["name", result.nameProblem],
            ["executable file", result.executableProblem],
            ["identifier file", result.identifierProblem],
        ]) {
            if (problem !== undefined && problem !== "") {
                problems.push("its " + field + " " + problem);
            }
        }
        if (problems.length > 0) {
            return "The game could not be saved: " + problems.join("; ") + ".";
        }
        const incomplete: string[] = [];
        const statuses: Array<[string, string]> = [
            ["Name", result.nameStatus],
            ["Executable File", result.executableStatus],
            ["Identifier File", result.identifierStatus],
            ["Icon", result.iconStatus],
        ];
        for (const [caption, status] of statuses) {
            if (status !== "Complete") {
                incomplete.push(caption);
            }
        }
        if (incomplete.length > 0) {
            return "The game could not be saved: the launcher refused it (not complete: " + incomplete.join(", ") + ").";
        }
        if (result.saveError !== undefined && result.saveError !== "") {
            return "The game could not be saved: " + result.saveError;
        }
        return "The game could not be saved: the launcher could not download its picture or store it.";
    }

    // The store's picture addresses of a suggestion, best first.
    function storePictures(suggestion: Suggestion): string[] {
        const addresses = Array.isArray(suggestion.iconURLs) ? suggestion.iconURLs : [];
        return addresses.length > 0 || suggestion.iconURL === "" ? addresses : [suggestion.iconURL];
    }

    // The editor's game as suggested: the suggestion's fields over the installation's name.
    function suggestedGame(game: Game, suggestion: Suggestion): Game {
        return {
            builtin: false,
            name: suggestion.name === "" ? game.name : suggestion.name,
            executableFile: suggestion.executableFile,
            identifierFile: suggestion.identifierFile,
            iconURL: suggestion.iconURL,
            iconRegion: suggestion.iconRegion,
        };
    }

    // The installation with the ranked executables first in its file list, so completion offers them first.
    function rankedFirst(installation: Installation, executables: string[]): Installation {
        const ranked = executables.filter((file) => installation.files.includes(file));
        return { ...installation, files: ranked.concat(installation.files.filter((file) => !ranked.includes(file))) };
    }
}
