/// <reference path="Region.ts" />
namespace Marrowlume {
    // A picture that loaded, with its natural size: `url` is the picture address it was loaded for.
    export interface LoadedPicture {
        url: string;
        width: number;
        height: number;
    }

    const localMarker = "#local=";
    // The service's route to the pictures that the stores keep on this PC.
    const storePictures = "/storePictures/";

    // Where the browser loads a picture address from, in order: the store's copy on this PC through the
    // service (the reference is written as a path already), then the web address. An address without a copy is
    // its own source.
    export function pictureSources(address: string): string[] {
        const marker = address.lastIndexOf(localMarker);
        if (marker < 0) {
            return [address];
        }
        const sources = [storePictures + address.substring(marker + localMarker.length)];
        const web = address.substring(0, marker);
        if (web !== "") {
            sources.push(web);
        }
        return sources;
    }

    // The first of the addresses whose picture loads (at most `limit` are tried, one after another, each from its
    // sources in turn), or null.
    export function firstLoading(urls: string[], limit = 8): Promise<LoadedPicture | null> {
        const tries: Array<[string, string]> = [];
        for (const url of urls.slice(0, limit)) {
            for (const source of pictureSources(url)) {
                tries.push([url, source]);
            }
        }
        return new Promise((resolve) => {
            const tryAt = (index: number): void => {
                const next = tries[index];
                if (next === undefined) {
                    resolve(null);
                    return;
                }
                const [url, source] = next;
                const image = new Image();
                image.addEventListener("load", () => {
                    if (image.naturalWidth > 0 && image.naturalHeight > 0) {
                        resolve({ url: url, width: image.naturalWidth, height: image.naturalHeight });
                    } else {
                        tryAt(index + 1);
                    }
                });
                image.addEventListener("error", () => tryAt(index + 1));
                image.src = source;
            };
            tryAt(0);
        });
    }

    // The largest centred square of a picture, as the crop editor takes it for a new picture.
    export function centredSquare(width: number, height: number): Region {
        const size = Math.min(width, height);
        return new Region(Math.floor((width - size) / 2), Math.floor((height - size) / 2), size);
    }

    // A picture whose longer side is more than this times its shorter side is taken whole by default: its
    // centred square would cut it.
    export const farFromSquare = 1.2;

    // The region a suggested picture starts with: the whole picture in its filled canvas when it is far from
    // square, else its largest centred square.
    export function defaultRegion(width: number, height: number): Region {
        if (Math.max(width, height) > farFromSquare * Math.min(width, height)) {
            return new Region(0, 0, Math.max(width, height), true);
        }
        return centredSquare(width, height);
    }

    // Runs tasks a few at a time, in the order they were added.
    export class TaskQueue {
        private running = 0;
        private readonly waiting: Array<() => Promise<void>> = [];

        constructor(private readonly width: number) {}

        add(task: () => Promise<void>): void {
            this.waiting.push(task);
            this.next();
        }

        private next(): void {
            while (this.running < this.width) {
                const task = this.waiting.shift();
                if (task === undefined) {
                    return;
                }
                this.running++;
                void task().finally(() => {
                    this.running--;
                    this.next();
                });
            }
        }
    }
}
