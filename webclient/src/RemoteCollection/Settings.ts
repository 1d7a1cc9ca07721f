namespace Marrowlume {
    // A typed directory that is scanned as one installation though it holds games one level down.
    export interface FolderOfGames {
        directory: string;
        gameFolders: number;
        identified: number;
        // The specification that scans each of its folders as a game ("D:\\Games\\*").
        eachFolder: string;
    }

    export interface Settings {
        directories: string[];
        // Folders the last scan left out, and why.
        notes?: string[];
        foldersOfGames?: FolderOfGames[];
    }
}
