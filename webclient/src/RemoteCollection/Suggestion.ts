/// <reference path="../Region.ts" />
namespace Marrowlume {
    // A suggested definition for an unidentified installation (reply of "/suggestions").
    export interface Suggestion {
        path: string;
        name: string;
        executableFile: string;
        // Empty when no file of the installation identifies it alone.
        identifierFile: string;
        // The store's picture, or empty.
        iconURL: string;
        // Size 0: the picture's largest centred square, once it has loaded.
        iconRegion: Region;
        // "Steam app 629730", "GOG record", "file names".
        source: string;
        // The executables, best first.
        executableFiles: string[];
    }
}
