namespace Marrowlume {
    export enum Status {
        Incomplete = 0,
        Complete = 1,
        Unknown = 3,
    }

    export function parseStatus(text: string): Status {
        switch (text) {
            case "Complete":
                return Status.Complete;
            case "Incomplete":
                return Status.Incomplete;
            default:
                return Status.Unknown;
        }
    }
}
