/// <reference path="../Transaction.ts" />
/// <reference path="../TransactionSequence.ts" />
/// <reference path="Game.ts" />
/// <reference path="InstallationIdentifier.ts" />
/// <reference path="InstallationGameUpdate.ts" />
/// <reference path="InstallationGame.ts" />
/// <reference path="InstallationList.ts" />
/// <reference path="Library.ts" />
/// <reference path="PictureRetry.ts" />
/// <reference path="Settings.ts" />
/// <reference path="Suggestion.ts" />
/// <reference path="ValidationResult.ts" />
namespace Marrowlume {
    // The administration API, one request per call.
    export class RemoteCollection {
        getVersion(loadHandler: (version: string) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/version", "", (reply) => loadHandler(reply as string), errorHandler);
        }

        getInstallations(loadHandler: (list: InstallationList) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/installations", "", (reply) => loadHandler(reply as InstallationList), errorHandler);
        }

        getGames(loadHandler: (games: Game[]) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/games", "", (reply) => loadHandler(reply as Game[]), errorHandler);
        }

        deleteGame(identifierFile: string, loadHandler: (games: Game[]) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/deleteGame", identifierFile, (reply) => loadHandler(reply as Game[]), errorHandler);
        }

        getInstallationGame(
            installationIdentifier: InstallationIdentifier,
            loadHandler: (installationGame: InstallationGame) => void,
            errorHandler: ErrorHandler,
        ): void {
            new Transaction().perform(
                "/installationGame",
                installationIdentifier,
                (reply) => loadHandler(reply as InstallationGame),
                errorHandler,
            );
        }

        setInstallationGame(
            update: InstallationGameUpdate,
            loadHandler: (result: ValidationResult) => void,
            errorHandler: ErrorHandler,
            transactions: TransactionSequence,
        ): void {
            transactions.perform(
                "/setInstallationGame",
                update,
                (reply) => loadHandler(reply as ValidationResult),
                errorHandler,
            );
        }

        getImages(
            query: string,
            loadHandler: (urls: string[]) => void,
            errorHandler: ErrorHandler,
            transactions: TransactionSequence,
        ): void {
            transactions.perform("/images", query, (reply) => loadHandler(reply as string[]), errorHandler);
        }

        retryPicture(
            installationIdentifier: InstallationIdentifier,
            loadHandler: (retry: PictureRetry) => void,
            errorHandler: ErrorHandler,
        ): void {
            new Transaction().perform(
                "/retryPicture",
                installationIdentifier,
                (reply) => loadHandler(reply as PictureRetry),
                errorHandler,
            );
        }

        getSettings(loadHandler: (settings: Settings) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/settings", "", (reply) => loadHandler(reply as Settings), errorHandler);
        }

        setDirectories(directories: string[], loadHandler: (settings: Settings) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform(
                "/setDirectories",
                directories,
                (reply) => loadHandler(reply as Settings),
                errorHandler,
            );
        }

        getLibraries(loadHandler: (list: LibraryList) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/libraries", "", (reply) => loadHandler(reply as LibraryList), errorHandler);
        }

        getSuggestions(loadHandler: (suggestions: Suggestion[]) => void, errorHandler: ErrorHandler): void {
            new Transaction().perform("/suggestions", "", (reply) => loadHandler(reply as Suggestion[]), errorHandler);
        }
    }
}
