/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    export class TextBox extends Control {
        readonly valueChanged = new Event0();
        // The Enter key released in the field.
        readonly submitted = new Event0();
        private readonly input: HTMLInputElement;

        constructor() {
            const input = document.createElement("input");
            super(input);
            this.input = input;
            input.type = "text";
            input.addEventListener("input", () => this.valueChanged.raise());
            input.addEventListener("keyup", (event) => {
                if (event.keyCode === 13) {
                    this.submitted.raise();
                }
            });
        }

        getValue(): string {
            return this.input.value;
        }

        setValue(value: string): void {
            this.input.value = value;
            this.valueChanged.raise();
        }
    }
}
