/// <reference path="Game.ts" />
/// <reference path="Installation.ts" />
namespace Marrowlume {
    export interface InstallationGame {
        game: Game;
        installation: Installation;
    }
}
