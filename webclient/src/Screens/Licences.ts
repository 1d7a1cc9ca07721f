namespace Marrowlume {
    export interface Licence {
        notice: string;
        text: string;
    }

    // The licences of the libraries in the program, the standard library's first; the build supplies them.
    export declare const licences: readonly Licence[];
}
