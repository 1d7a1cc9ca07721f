namespace Marrowlume {
    export interface Settings {
        directories: string[];
        // Folders the last scan left out, and why.
        notes?: string[];
    }
}
