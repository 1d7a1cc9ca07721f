namespace Marrowlume {
    // Calls `output` once, `interval` milliseconds after the last of a run of inputs.
    export class IdleTimer {
        private pending: number | null = null;

        constructor(private readonly interval: number, private readonly output: () => void) {}

        readonly input = (): void => {
            if (this.pending !== null) {
                window.clearTimeout(this.pending);
            }
            this.pending = window.setTimeout(() => {
                this.pending = null;
                this.output();
            }, this.interval);
        };
    }
}
