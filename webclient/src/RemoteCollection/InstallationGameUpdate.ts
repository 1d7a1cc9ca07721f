/// <reference path="Game.ts" />
/// <reference path="InstallationIdentifier.ts" />
namespace Marrowlume {
    // An edit to validate (`save` false) or to validate and store.
    export interface InstallationGameUpdate {
        save: boolean;
        installation: InstallationIdentifier;
        game: Game;
    }
}
