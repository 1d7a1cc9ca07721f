namespace Marrowlume {
    // A store's library found on this PC, as a directory specification.
    export interface Library {
        store: string;
        directory: string;
        games: number;
        // The directory list scans it already.
        scanned: boolean;
    }

    // Reply of "/libraries": the libraries, and the store records that could not be read.
    export interface LibraryList {
        libraries: Library[];
        notes: string[];
    }
}
