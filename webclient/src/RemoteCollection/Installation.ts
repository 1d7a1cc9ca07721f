namespace Marrowlume {
    export interface Installation {
        name: string;
        size: number;
        path: string;
        files: string[];
    }
}
