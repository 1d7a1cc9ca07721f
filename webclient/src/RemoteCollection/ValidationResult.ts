namespace Marrowlume {
    export interface ValidationResult {
        nameStatus: string;
        executableStatus: string;
        identifierStatus: string;
        identifierConflictFound: boolean;
        identifierConflict: string;
        iconStatus: string;
        saveStatus: string;
    }
}
