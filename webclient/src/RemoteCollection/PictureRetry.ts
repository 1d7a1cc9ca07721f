namespace Marrowlume {
    // What became of a picture asked for again.
    export interface PictureRetry {
        iconURL: string;
        // Empty when the picture and its icon could be had.
        pictureUnavailable: string;
    }
}
