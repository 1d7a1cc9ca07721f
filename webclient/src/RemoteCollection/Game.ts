/// <reference path="../Region.ts" />
namespace Marrowlume {
    // A game definition. From "/installationGame" `iconURL` is the picture the icon is cut from; from "/games" it
    // is the finished icon on this server.
    export interface Game {
        builtin: boolean;
        name: string;
        executableFile: string;
        identifierFile: string;
        iconURL: string;
        iconRegion: Region;
    }
}
