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
        // Why a field is refused beyond being empty or missing ("is too long (at most 256 characters)").
        nameProblem?: string;
        executableProblem?: string;
        identifierProblem?: string;
    }
}
