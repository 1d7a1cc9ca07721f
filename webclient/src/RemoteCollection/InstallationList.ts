/// <reference path="InstallationSummary.ts" />
namespace Marrowlume {
    export interface InstallationList {
        count: number;
        size: number;
        installations: InstallationSummary[];
    }
}
