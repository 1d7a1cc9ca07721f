namespace Marrowlume {
    export interface InstallationIdentifier {
        path: string;
    }
}
