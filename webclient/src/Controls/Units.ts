namespace Marrowlume {
    export enum Units {
        Pixels = 0,
        Percent = 1,
    }
}
