namespace Marrowlume {
    // Handlers run from the last subscribed to the first.
    export class Event0 {
        private handlers: Array<() => void> = [];

        subscribe(handler: () => void): void {
            this.handlers.push(handler);
        }

        unsubscribe(handler: () => void): void {
            this.handlers = this.handlers.filter((h) => h !== handler);
        }

        raise(): void {
            const handlers = this.handlers.slice();
            for (let i = handlers.length - 1; i >= 0; i--) {
                handlers[i]!();
            }
        }
    }

    export class Event1<T> {
        private handlers: Array<(value: T) => void> = [];

        subscribe(handler: (value: T) => void): void {
            this.handlers.push(handler);
        }

        unsubscribe(handler: (value: T) => void): void {
            this.handlers = this.handlers.filter((h) => h !== handler);
        }

        raise(value: T): void {
            const handlers = this.handlers.slice();
            for (let i = handlers.length - 1; i >= 0; i--) {
                handlers[i]!(value);
            }
        }
    }
}
