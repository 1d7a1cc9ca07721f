namespace Marrowlume {
    export interface InstallationSummary {
        names: string[];
        identified: boolean;
        path: string;
        size: number;
        iconURL: string;
        // Why the game's picture could not be had, while its last download failed.
        pictureUnavailable?: string;
        // A folder among games that holds none (shared redistributables, save data): listed apart.
        notAGame?: boolean;
    }
}
