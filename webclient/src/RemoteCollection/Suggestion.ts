/// <reference path="../Region.ts" />
namespace Marrowlume {
    // A suggested definition for an unidentified installation (reply of "/suggestions").
    export interface Suggestion {
        path: string;
        name: string;
        executableFile: string;
        // Empty when no file of the installation identifies it alone.
        identifierFile: string;
        // The store's best picture address, or empty.
        iconURL: string;
        // All the store's picture addresses, best first: to try in order.
        iconURLs: string[];
        // Size 0: chosen once the picture has loaded (the whole picture when it is far from square).
        iconRegion: Region;
        // "Steam app 629730", "GOG record", "file names".
        source: string;
        // The executables, best first.
        executableFiles: string[];
    }
}
