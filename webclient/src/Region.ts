namespace Marrowlume {
    // A square of a picture, in the picture's pixels. Filled: the square lies in the picture's canvas (the square
    // of its longer side, the picture centred in it), whose pixels these are, and what the picture does not cover
    // shows a blurred copy of it. On the wire "filled" is only there when true.
    export class Region {
        filled?: true;

        constructor(
            public left: number,
            public top: number,
            public size: number,
            filled = false,
        ) {
            if (filled) {
                this.filled = true;
            }
        }
    }

    // Where the picture lies in its canvas.
    export interface Canvas {
        size: number;
        pictureLeft: number;
        pictureTop: number;
    }

    export function canvasOf(width: number, height: number): Canvas {
        const size = Math.max(width, height);
        return { size: size, pictureLeft: Math.floor((size - width) / 2), pictureTop: Math.floor((size - height) / 2) };
    }
}
