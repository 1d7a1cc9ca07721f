namespace Marrowlume {
    export interface Settings {
        directories: string[];
    }
}
