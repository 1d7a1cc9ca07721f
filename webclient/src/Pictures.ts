namespace Marrowlume {
    // A picture that loaded, with its natural size.
    export interface LoadedPicture {
        url: string;
        width: number;
        height: number;
    }

    // The first of the addresses whose picture loads (at most `limit` are tried, one after another), or null.
    export function firstLoading(urls: string[], limit = 8): Promise<LoadedPicture | null> {
        return new Promise((resolve) => {
            const tryAt = (index: number): void => {
                const url = urls[index];
                if (url === undefined || index >= limit) {
                    resolve(null);
                    return;
                }
                const image = new Image();
                image.addEventListener("load", () => {
                    if (image.naturalWidth > 0 && image.naturalHeight > 0) {
                        resolve({ url: url, width: image.naturalWidth, height: image.naturalHeight });
                    } else {
                        tryAt(index + 1);
                    }
                });
                image.addEventListener("error", () => tryAt(index + 1));
                image.src = url;
            };
            tryAt(0);
        });
    }

    // The largest centred square of a picture, as the crop editor takes it for a new picture.
    export function centredSquare(width: number, height: number): Region {
        const size = Math.min(width, height);
        return new Region(Math.floor((width - size) / 2), Math.floor((height - size) / 2), size);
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
