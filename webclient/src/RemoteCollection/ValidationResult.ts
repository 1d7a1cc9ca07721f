namespace Marrowlume {
    export interface ValidationResult {
        nameStatus: string;
        executableStatus: string;
        identifierStatus: string;
        identifierConflictFound: boolean;
        identifierConflict: string;
        iconStatus: string;
        saveStatus: string;
        // Why a save failed, when the service knows.
        saveError?: string;
    }
}
