namespace Marrowlume {
    export interface InstallationSummary {
        names: string[];
        identified: boolean;
        path: string;
        size: number;
        iconURL: string;
    }
}
