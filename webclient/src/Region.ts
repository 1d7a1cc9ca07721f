namespace Marrowlume {
    // A square of a picture, in the picture's pixels.
    export class Region {
        constructor(public left: number, public top: number, public size: number) {}
    }
}
